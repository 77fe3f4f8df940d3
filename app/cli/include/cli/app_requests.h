#pragma once
// The command-line service of the running program: takes the connections of
// the command-line socket and runs their commands on the program's state.
#include <functional>
#include <memory>
#include <string>

#include "cli/request_handler.h"
#include "cli/server.h"
#include "startup/services.h"

namespace orvane::cli {

// The read-only commands whose data the program has, and the changing path.
void register_program_commands(RequestHandler& handler, const shell::AppHandle& app, std::string version);

// What the set-up routine installs as the command-line request handler;
// `launch` receives the launch-request lines and `api` answers every request
// of kind "api".
std::shared_ptr<startup::CliRequestHandler> make_cli_requests(std::string version,
                                                              std::function<void(std::string_view)> launch,
                                                              ApiHandler api);

// The answer to requests of kind "api": the scripting interface of older
// releases is gone, so every method is refused (unknownMethod) and the call
// is logged as the DAW side's.
ApiHandler retired_daw_api();

}  // namespace orvane::cli
