#pragma once
// The command-line service of the running program: takes the connections of
// the command-line socket and runs their commands on the program's state.
#include <memory>
#include <string>

#include "cli/request_handler.h"
#include "startup/services.h"

namespace orvane::cli {

// The read-only commands whose data the program has, and the changing path.
void register_program_commands(RequestHandler& handler, const shell::AppHandle& app, std::string version);

// What the set-up routine installs as the command-line request handler.
std::shared_ptr<startup::CliRequestHandler> make_cli_requests(std::string version);

}  // namespace orvane::cli
