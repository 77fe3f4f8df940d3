// Sound items as JSON text.
#include "cli_queries/item_text.h"

#include <algorithm>

#include "cli/json_text.h"

namespace orvane::cli::queries {
// Builds the JSON text of a sound item without making a JSON value for it. Each put appends its
// encoded value to one shared string and record notes where it lies under the member's slot;
// append_to then copies out the slots the mask keeps. The names are sorted, which this line
// enforces, so members come out in name order whatever the order of the puts.
static_assert(std::is_sorted(kItemSlotNames.begin(), kItemSlotNames.end()));

// Names without a slot are skipped; slots 0 and 3 give 1 + 8 = 9.
SlotMask slot_mask(const std::vector<std::string>& names) {
  SlotMask mask = 0;
  for (const auto& n : names)
    if (int slot = item_slot(n); slot >= 0) mask |= SlotMask{1} << slot;
  return mask;
}

// The value just appended from `start` on becomes the member's; a slot that
// names no member drops it.
void ItemText::record(int slot, std::size_t start) {
  if (slot < 0 || slot >= kItemSlots) {
    values_.resize(start);
    return;
  }
  // A second put for a slot replaces its span; the earlier bytes stay in values_ but are no longer
  // written.
  spans_[static_cast<std::size_t>(slot)] = {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(values_.size() - start)};
}

void ItemText::put(int slot, std::string_view text) {
  const auto start = values_.size();
  append_json_string(values_, text);
  record(slot, start);
}

void ItemText::put(int slot, std::int64_t value) {
  const auto start = values_.size();
  append_json_integer(values_, value);
  record(slot, start);
}

void ItemText::put(int slot, bool value) {
  const auto start = values_.size();
  values_ += value ? "true" : "false";
  record(slot, start);
}

void ItemText::put(int slot, std::nullptr_t) {
  const auto start = values_.size();
  values_ += "null";
  record(slot, start);
}

void ItemText::put(int slot, const std::vector<std::string>& texts) {
  const auto start = values_.size();
  append_json_strings(values_, texts);
  record(slot, start);
}

void ItemText::put(int slot, const SortedJson& value) {
  const auto start = values_.size();
  append_json(values_, value);
  record(slot, start);
}

void ItemText::append_to(std::string& out, SlotMask keep) const {
  std::size_t size = out.size() + 2;
  // The 4 covers two quotes, a colon and a comma. Length 0 means no value was put, as even an
  // empty string takes two quotes.
  for (std::size_t slot = 0; slot < spans_.size(); ++slot)
    if (spans_[slot].length && (keep & (SlotMask{1} << slot))) size += kItemSlotNames[slot].size() + 4 + spans_[slot].length;
  out.reserve(size);
  out += '{';
  bool first = true;
  for (std::size_t slot = 0; slot < spans_.size(); ++slot) {
    const auto& span = spans_[slot];
    if (span.length == 0 || !(keep & (SlotMask{1} << slot))) continue;
    if (!first) out += ',';
    first = false;
    out += '"';
    out += kItemSlotNames[slot];
    out += "\":";
    out.append(values_, span.start, span.length);
  }
  out += '}';
}

}  // namespace orvane::cli::queries
