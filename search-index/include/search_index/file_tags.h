#pragma once
// Which tags each row carries, in the order they were given. Nearly every
// tagged row carries one tag: those sit as (row, tag) pairs in one
// open-addressed table, eight bytes a row rather than a map node and a list
// of their own; rows with more tags keep a list.
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace orvane::search_index {

class FileTags {
 public:
  // The row's tags; empty when it has none.
  std::vector<std::uint32_t> of(std::uint32_t row) const;
  // Replaces the row's tags (an empty list removes the row).
  void set(std::uint32_t row, std::vector<std::uint32_t> tags);
  // Adds the tag after the row's others; false when the row has it already.
  bool add(std::uint32_t row, std::uint32_t tag);
  // Takes the tag off the row.
  void remove(std::uint32_t row, std::uint32_t tag);
  void clear();
  // Rows carrying at least one tag.
  std::size_t size() const { return singles_ + lists_.size(); }
  // f(row, tags) for every tagged row, in no particular order.
  template <typename F>
  void for_each(F&& f) const;

 private:
  // A free slot; a tag of this id (never made by the catalogue) is kept in a list.
  static constexpr std::uint32_t kFree = 0xFFFFFFFFu;
  struct Slot {
    std::uint32_t row = 0;
    std::uint32_t tag = kFree;
  };
  std::size_t home(std::uint32_t row) const;
  // The slot holding the row, or the free slot where it would go.
  std::size_t probe(std::uint32_t row) const;
  void erase_slot(std::size_t at);
  void put_single(std::uint32_t row, std::uint32_t tag);
  void grow();

  std::vector<Slot> slots_;  // a power of two long, or empty
  std::size_t singles_ = 0;
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> lists_;  // two tags or more
};

template <typename F>
void FileTags::for_each(F&& f) const {
  for (const Slot& s : slots_) {
    if (s.tag != kFree) f(s.row, std::vector<std::uint32_t>{s.tag});
  }
  for (const auto& entry : lists_) f(entry.first, entry.second);
}

}  // namespace orvane::search_index
