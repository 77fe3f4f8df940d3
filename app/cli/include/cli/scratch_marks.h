#pragma once
// scratch:#<n> counts places in the scratch list, which can change between a
// reply that printed positions and a command that reads them from a pipe. The
// reply's end line carries a mark of the list it counted in; the client hands
// the mark on with each position (scratch:#<n>@<mark>), and the program refuses
// positions whose list is no longer the current one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/strict_json.h"

namespace orvane::cli {

// The end line's member that holds the mark.
inline constexpr std::string_view kScratchListKey = "scratch_list";

// 16 lower-case hex digits: FNV-1a over the item ids in list order, so equal
// marks mean every position names the same item (also across restarts).
std::string scratch_list_mark(const std::vector<std::uint32_t>& ids_in_list_order);
bool is_scratch_list_mark(std::string_view text);

// The valid mark of a piped end line, if it has one.
std::optional<std::string> scratch_mark_of_end_line(const json::Json& end_line);

// "scratch:#<digits>" → "scratch:#<digits>@<mark>"; every other text unchanged.
std::string with_scratch_mark(std::string_view ref, std::string_view mark);

}  // namespace orvane::cli
