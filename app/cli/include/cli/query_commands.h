#pragma once
// The query verbs of the command line (search sounds), registered on the
// program's request handler with the program's state behind them.
#include "cli/request_handler.h"
#include "startup/services.h"

namespace orvane::cli {

void register_query_commands(RequestHandler& handler, const shell::AppHandle& app);

}  // namespace orvane::cli
