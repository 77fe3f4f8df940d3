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

// The slot of a member an item can hold: the 26 sound fields, `input` and
// `match`, numbered in ascending byte order of their names; -1 for another name.
int item_slot(std::string_view name);
inline constexpr int kItemSlots = 28;
using SlotMask = std::uint32_t;
// The slots of these names (unknown names are left out).
SlotMask slot_mask(const std::vector<std::string>& names);

class ItemText {
 public:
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
