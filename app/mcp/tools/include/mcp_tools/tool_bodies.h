#pragma once
// The tool catalog with the bodies this program links, bound to its shared
// state: what the MCP server is given to answer tools/list and tools/call.
#include <memory>

#include "mcp/catalog.h"
#include "shell/app_handle.h"

namespace orvane::mcp_tools {

std::shared_ptr<const mcp::Catalog> catalog_with_tool_bodies(const shell::AppHandle& app);

}  // namespace orvane::mcp_tools
