#pragma once
// What an assistant may learn of a smart collection's saved rule: its
// structure (match mode, format filters, condition rows, the official UCS
// part of its tag scope, search fields, sort), never the keyword text, and of
// libraries, folders and user tags only how many. Strict: a stored value the
// disclosure does not know gives a reason instead of a partial answer.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/strict_json.h"
#include "search_index/tag_index.h"

namespace orvane::mcp_tools {

// The reply's fields after `index` and before `status`, in their order.
Result<json::Json, std::string> disclose_smart_rule(const std::optional<std::string>& stored,
                                                    const search_index::TagIndex& tags);

// The whole reply for a rule that cannot be disclosed.
json::Json smart_rule_unavailable_reply(std::string_view index);

// The first vocabulary entry equal to `query` (trimmed, ASCII case ignored),
// as the vocabulary writes it, cleaned for display.
std::optional<std::string> match_vocabulary_entry(const std::vector<std::string_view>& vocabulary,
                                                  std::string_view query);

}  // namespace orvane::mcp_tools
