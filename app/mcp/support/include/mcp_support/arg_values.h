#pragma once
// The enumerated argument values several tools share, parsed once: tag mode,
// library scope, formats, bit depths, and UCS category names or CatIDs. Each
// failure is the caller's -32602 with the offending text in `data`.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "mcp/tool_frame.h"

namespace orvane::mcp_support {

enum class LibraryScope : std::uint8_t { All = 0, Home = 1, Others = 2 };

// True for "and"; absent or blank is "or".
Result<bool, mcp::McpError> parse_tag_mode_and(const std::optional<std::string>& text);
Result<LibraryScope, mcp::McpError> parse_library_scope(const std::optional<std::string>& text);

// Format codes of the search index (wav 0, aif/aiff 1, mp3 2, flac 3, aac 4, ogg 5, m4a 6).
Result<std::uint8_t, mcp::McpError> parse_format(const std::string& entry);
Result<std::vector<std::uint8_t>, mcp::McpError> parse_formats(const std::vector<std::string>& entries);

// The stored form: plain decimal, "f" appended for float ("+24" -> "24", "32F" -> "32f").
Result<std::string, mcp::McpError> parse_bit_depth(const std::string& entry);
Result<std::vector<std::string>, mcp::McpError> parse_bit_depths(const std::vector<std::string>& entries);

// A category name is kept as given; a CatID becomes "Category - Subcategory";
// anything else is kept. Never fails.
std::vector<std::string> normalize_ucs_categories(const std::vector<std::string>& values);
// The entries that are neither a category name nor a CatID of the built-in
// UCS vocabulary: they name nothing, where those of it that no sound carries
// are merely empty.
std::vector<std::string> ucs_categories_outside_vocabulary(const std::vector<std::string>& values);

}  // namespace orvane::mcp_support
