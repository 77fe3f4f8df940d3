#pragma once
// The assistant's bound on every name it is given (a collection, a folder, a
// parent folder, a tag's new name): at most 256 characters, counted as
// Unicode scalar values, not bytes: the domain's one name limit.
#include <string_view>

#include "base/result.h"
#include "mcp/tool_frame.h"

namespace orvane::mcp_tools {

// -32602 "name is too long (max 256 characters)" for a longer name.
Result<void, mcp::McpError> refuse_too_long_name(std::string_view name);

}  // namespace orvane::mcp_tools
