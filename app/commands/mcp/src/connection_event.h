#pragma once
// The window's news of the assistant's connections: "mcp-connection-changed"
// after every connect and disconnect, carrying the state after the change.
#include "shell/app_handle.h"

namespace orvane::commands::mcp {

// A send the window shell refuses is logged; nothing else follows from it.
void emit_mcp_connection_changed(const shell::AppHandle& app, bool connected);

}  // namespace orvane::commands::mcp
