#pragma once
// The decoding failure in the catalog's words, and text trimming for the
// tree tools' arguments.
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/strict_json.h"
#include "mcp/tool_args.h"
#include "mcp/tool_frame.h"

namespace orvane::mcp_tools {

// The catalog's -32602 for an argument that does not decode.
mcp::McpError decode_failure(std::string_view problem);

// Trims ASCII and Unicode white space at both ends.
std::string trim_text(std::string_view text);

}  // namespace orvane::mcp_tools
