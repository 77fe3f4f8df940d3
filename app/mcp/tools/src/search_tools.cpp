#include "tool_groups.h"

namespace orvane::mcp_tools {

void add_search_tools(mcp::Catalog&, const shell::AppHandle&) {}

}  // namespace orvane::mcp_tools
