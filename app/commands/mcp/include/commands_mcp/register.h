#pragma once
// The front-end commands of the AI integration: its switch and state, the
// rules file, and the registration of the bridge in the AI clients.
#include "dispatcher/dispatcher.h"

namespace orvane::commands::mcp {

void register_mcp_commands(Dispatcher& d);

}  // namespace orvane::commands::mcp
