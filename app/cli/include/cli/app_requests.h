#pragma once
// The command-line service of the running program: takes the connections of
// the command-line socket and runs their commands on the program's state.
#include <functional>
#include <memory>
#include <string>

#include "cli/request_handler.h"
#include "startup/services.h"

namespace orvane::cli {

// The read-only commands whose data the program has, and the changing path.
void register_program_commands(RequestHandler& handler, const shell::AppHandle& app, std::string version);

// What the set-up routine installs as the command-line request handler;
// `launch` receives the launch-request lines.
std::shared_ptr<startup::CliRequestHandler> make_cli_requests(std::string version,
                                                              std::function<void(std::string_view)> launch);

}  // namespace orvane::cli
