#pragma once
// How many items one list argument of a changing tool takes. A change runs
// under the write gate and as one undo step: a list of a hundred thousand
// entries would hold every other change (the assistant's, the command
// line's) for minutes, and a stop would have as much to take back. A call
// over a bound is refused before anything is made.
#include <cstddef>
#include <optional>
#include <string_view>

#include "mcp/tool_frame.h"

namespace orvane::mcp {

// Tags, scope numbers, filter values, queries.
inline constexpr std::size_t kMaxListItems = 100;
// The collections orvane_collect makes in one call.
inline constexpr std::size_t kMaxCollectSpecs = 100;

// The items of an optional list argument; one not given holds none.
template <typename List>
std::size_t items_in(const std::optional<List>& list) {
  return list ? list->size() : 0;
}

// The refusal of `field` (as the caller named it: "tag_ids", "ops[2].formats")
// holding `given` items over `bound`; none within it.
std::optional<McpError> over_list_bound(std::string_view field, std::size_t given, std::size_t bound = kMaxListItems);

}  // namespace orvane::mcp
