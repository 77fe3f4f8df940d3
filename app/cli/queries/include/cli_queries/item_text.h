#pragma once
// A sound item written as its JSON text while its fields are read: the same
// bytes as the item's JSON value printed compactly (members in ascending
// byte order), without the value, for lists of many items.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cmd_error.h"

namespace orvane::cli::queries {

// The members an item can hold, the 26 sound fields, `input` and `match`, in
// ascending byte order of their names: the order the serializer writes them in.
inline constexpr int kItemSlots = 28;
inline constexpr std::array<std::string_view, kItemSlots> kItemSlotNames{
    "bit_depth", "bit_rate",      "channels", "checked",     "description",   "ext",   "float",
    "format",    "genre",         "id",       "in_play_history", "input",     "length_s", "library",
    "library_uuid", "loop",       "match",    "modified_at", "name",          "path",  "producer",
    "rating",    "relative_path", "sample_rate", "size_bytes", "tags",         "title", "ucs"};

// The slot of a member's name; -1 for another name.
constexpr int item_slot(std::string_view name) {
  for (int i = 0; i < kItemSlots; ++i)
    if (kItemSlotNames[static_cast<std::size_t>(i)] == name) return i;
  return -1;
}
// The same, worked out while compiling: a name that is no member does not compile.
consteval int slot_of(std::string_view name) {
  const int slot = item_slot(name);
  if (slot < 0) throw "not a member of a sound item";
  return slot;
}

using SlotMask = std::uint32_t;
// The slots of these names (unknown names are left out).
SlotMask slot_mask(const std::vector<std::string>& names);

class ItemText {
 public:
  ItemText() { values_.reserve(256); }  // room for a usual item's values
  // A member set again replaces its value.
  void put(int slot, std::string_view text);
  void put(int slot, const char* text) { put(slot, std::string_view(text)); }
  void put(int slot, const std::string& text) { put(slot, std::string_view(text)); }
  void put(int slot, std::int64_t value);
  void put(int slot, int value) { put(slot, std::int64_t{value}); }
  void put(int slot, bool value);
  void put(int slot, std::nullptr_t);
  void put(int slot, const std::vector<std::string>& texts);
  void put(int slot, const SortedJson& value);

  // The object of the members whose slots are in `keep`, appended to `out`.
  void append_to(std::string& out, SlotMask keep) const;
  std::string text(SlotMask keep) const {
    std::string out;
    append_to(out, keep);
    return out;
  }

 private:
  void record(int slot, std::size_t start);

  std::string values_;
  struct Span {
    std::uint32_t start = 0, length = 0;  // no value is empty: length 0 is no member
  };
  std::array<Span, kItemSlots> spans_{};
};

}  // namespace orvane::cli::queries
