#pragma once
// MCP serving as part of the running program.
#include <string>

#include "mcp/control.h"
#include "shell/app_handle.h"

namespace orvane::commands::mcp {

// Set-up step: builds the server context and McpControl (kept as managed
// state), then starts serving when the stored AI-integration switch is on, or
// removes the endpoint files of an earlier run when it is off.
void start_mcp_at_startup(const shell::AppHandle& app, std::string app_version);

}  // namespace orvane::commands::mcp
