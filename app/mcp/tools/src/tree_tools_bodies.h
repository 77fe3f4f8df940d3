#pragma once
// The bodies of the tree tools, each bound to the program's state through the
// application handle and run inside the tool frame by its route.
#include "domain_mutation/inverse.h"
#include "mcp/tool_frame.h"
#include "shell/app_handle.h"

namespace orvane::mcp_tools {

mcp::BodyOutcome undo_redo_body(const shell::AppHandle& app,
                                domain::mutation::UndoDirection direction);

}  // namespace orvane::mcp_tools
