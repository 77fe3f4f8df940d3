/*
 * Stores the tags of each row in one of two places: a row with a single tag takes a slot in an
 * open-addressed hash table, and a row with several has a list in a map. A set call clears the row
 * from both before storing it in one, and add and remove rewrite the whole list through it, so no
 * row is ever in both. A slot is free when its tag is kFree, so a lone tag of that value goes to
 * the map instead.
 */
#include "search_index/file_tags.h"

#include <algorithm>

namespace orvane::search_index {

// Masking replaces a modulo because the table has 64 slots and only ever doubles. An empty table
// has no valid mask, so callers check for that first.
std::size_t FileTags::home(std::uint32_t row) const {
  return static_cast<std::size_t>(row * 2654435761u) & (slots_.size() - 1);
}

// The loop ends only because put_single always leaves some slots free.
std::size_t FileTags::probe(std::uint32_t row) const {
  std::size_t at = home(row);
  while (slots_[at].tag != kFree && slots_[at].row != row) at = (at + 1) & (slots_.size() - 1);
  return at;
}

void FileTags::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
  for (const Slot& s : old) {
    if (s.tag != kFree) slots_[probe(s.row)] = s;
  }
}

void FileTags::put_single(std::uint32_t row, std::uint32_t tag) {
  // At most seven slots in ten taken, so probes stay short.
  if ((singles_ + 1) * 10 > slots_.size() * 7) grow();
  Slot& s = slots_[probe(row)];
  if (s.tag == kFree) ++singles_;
  s = Slot{row, tag};
}

void FileTags::erase_slot(std::size_t at) {
  // Linear probing without tombstones: later entries of the same run move
  // back into the hole unless that would put them before their home slot.
  const std::size_t mask = slots_.size() - 1;
  std::size_t hole = at;
  for (std::size_t next = (hole + 1) & mask; slots_[next].tag != kFree; next = (next + 1) & mask) {
    const std::size_t want = home(slots_[next].row);
    // The second form covers a run that wraps round the end. With 64 slots, a hole at 62 and an
    // entry at 1, a home of 63 stays put, while a home of 61 moves into the hole.
    const bool stays = hole <= next ? (hole < want && want <= next) : (hole < want || want <= next);
    if (stays) continue;
    slots_[hole] = slots_[next];
    hole = next;
  }
  slots_[hole] = Slot{};
  --singles_;
}

std::vector<std::uint32_t> FileTags::of(std::uint32_t row) const {
  if (!slots_.empty()) {
    const Slot& s = slots_[probe(row)];
    if (s.tag != kFree) return {s.tag};
  }
  if (auto it = lists_.find(row); it != lists_.end()) return it->second;
  return {};
}

void FileTags::set(std::uint32_t row, std::vector<std::uint32_t> tags) {
  if (!slots_.empty()) {
    if (const std::size_t at = probe(row); slots_[at].tag != kFree) erase_slot(at);
  }
  lists_.erase(row);
  if (tags.empty()) return;
  if (tags.size() == 1 && tags[0] != kFree) {
    put_single(row, tags[0]);
    return;
  }
  lists_[row] = std::move(tags);
}

bool FileTags::add(std::uint32_t row, std::uint32_t tag) {
  std::vector<std::uint32_t> tags = of(row);
  if (std::find(tags.begin(), tags.end(), tag) != tags.end()) return false;
  tags.push_back(tag);
  set(row, std::move(tags));
  return true;
}

void FileTags::remove(std::uint32_t row, std::uint32_t tag) {
  std::vector<std::uint32_t> tags = of(row);
  const auto kept = std::remove(tags.begin(), tags.end(), tag);
  if (kept == tags.end()) return;
  tags.erase(kept, tags.end());
  set(row, std::move(tags));
}

void FileTags::clear() {
  std::vector<Slot>().swap(slots_);
  singles_ = 0;
  lists_.clear();
}

}  // namespace orvane::search_index
