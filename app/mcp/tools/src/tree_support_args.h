#pragma once
// Small argument readers of the tree tools beside ArgReader's: fields that
// refuse null, and the decoding failure in the catalog's words.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/strict_json.h"
#include "mcp/tool_args.h"
#include "mcp/tool_frame.h"

namespace orvane::mcp_tools {

// A bool with a default: absent gives the default; null or another type fails.
Result<bool, std::string> bool_with_default(const json::Json* arguments, std::string_view name,
                                            bool fallback);

// Lists: absent or null give none; an element of another type (or an id out
// of range) fails with the reader's words.
Result<std::optional<std::vector<std::string>>, std::string> optional_text_list(
    const json::Json* arguments, std::string_view name);
Result<std::optional<std::vector<std::uint32_t>>, std::string> optional_u32_list(
    const json::Json* arguments, std::string_view name);

// The catalog's -32602 for an argument that does not decode.
mcp::McpError decode_failure(std::string_view problem);

// Trims ASCII and Unicode white space at both ends.
std::string trim_text(std::string_view text);

}  // namespace orvane::mcp_tools
