#pragma once
// A list frame read without building its items, for the line formats that
// print one member of each item: the frame as the program writes it
// ({"seq":N,"items":[...]}, compact, each object's members in ascending byte
// order), checked as strictly as the general reader checks it. Whatever the
// scan does not know for certain (a \u escape, an exponent, members out of
// order, white space, a member that is not a string) it leaves to the
// general reader, so both give the same items.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::cli {

struct ScannedItems {
  std::uint64_t seq = 0;
  // Per item: the member's text; none when the item is no object or the
  // member is missing or null.
  std::vector<std::optional<std::string>> values;
};

// None: not such a frame, or not one the scan can vouch for.
std::optional<ScannedItems> scan_item_frame(std::string_view line, std::string_view member);

}  // namespace orvane::cli
