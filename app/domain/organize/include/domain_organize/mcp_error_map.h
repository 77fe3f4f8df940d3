#pragma once
// How a change's error reaches an AI client: the JSON-RPC error object of a
// tool call, built from a MutError, and the cleaning of node and tag names
// before they are shown to the client.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/strict_json.h"
#include "domain_mutation/mut_error.h"

namespace orvane::domain::organize {

inline constexpr std::int32_t kMcpInvalidParams = -32602;
inline constexpr std::int32_t kMcpInternalError = -32603;

struct McpError {
  std::int32_t code = kMcpInternalError;
  std::string message;
  std::optional<json::Json> data;
  bool operator==(const McpError&) const = default;
};

// -32602 with `message` and data {"input": echo}.
McpError mcp_invalid_params(std::string_view message, std::string_view echo);

// A failure on our side (Internal, or Partial with nothing to echo) is -32603
// without data; an Internal error never echoes its input; any other error
// with an echo is mcp_invalid_params; without one, -32602 without data.
McpError mut_error_to_mcp(const mutation::MutError& error);

// Drops invisible format characters (zero-width, bidi controls, soft hyphen,
// BOM), turns control characters into spaces, trims Unicode white space and
// cuts to 120 characters followed by "…". Counts Unicode scalar values.
std::string sanitize_display_name(std::string_view text);

}  // namespace orvane::domain::organize
