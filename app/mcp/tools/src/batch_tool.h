#pragma once
// orvane_batch: up to 50 tag, rating and collection-item ops as one
// all-or-nothing change and one undo step.
#include "batch_ops.h"
#include "mcp/handler.h"
#include "shell/app_handle.h"

namespace orvane::mcp_tools {

mcp::BodyOutcome batch_body(const shell::AppHandle& app, mcp::McpHandler& handler, const BatchArgs& args);

}  // namespace orvane::mcp_tools
