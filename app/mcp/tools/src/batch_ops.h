#pragma once
// The arguments of orvane_batch: up to 50 ops of five kinds, decoded and
// validated before any of them is resolved or applied. Validation is pure.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/strict_json.h"
#include "mcp/tool_frame.h"

namespace orvane::mcp_tools {

inline constexpr std::size_t kMaxBatchOps = 50;

// One op as given; a value of null counts as not given.
struct BatchOpArgs {
  std::string op;
  std::optional<std::vector<std::uint32_t>> tag_ids;
  std::optional<std::vector<std::string>> tag_index;
  std::optional<std::uint8_t> rating;
  std::optional<std::string> result_handle;
  std::optional<std::uint32_t> collection_id;
  std::optional<std::string> collection_index;
  std::optional<json::Json> scope_index;  // the entries as given, handed on unchanged
  std::size_t scope_entries = 0;
  std::optional<std::uint32_t> take_top;
  std::optional<std::string> order_by;
  std::optional<std::string> order;
  std::optional<std::vector<std::uint32_t>> positions;
};

struct BatchArgs {
  std::vector<BatchOpArgs> ops;
};

// A failure is the reader's text, for "failed to deserialize parameters: ".
// An op may also be a list of up to twelve values in field order.
Result<BatchArgs, std::string> decode_batch_args(const json::Json* arguments);

// An op made ready for the tool that carries it out: its name and arguments.
struct ValidatedBatchOp {
  std::string kind;
  std::string tool;
  json::Json arguments;
};

// The list checks, then each op in order; the first failure is the call's.
Result<std::vector<ValidatedBatchOp>, mcp::McpError> validate_batch_ops(const std::vector<BatchOpArgs>& ops);

extern const std::string_view kBatchDescription;
std::shared_ptr<const json::Json> batch_args_schema();

}  // namespace orvane::mcp_tools
