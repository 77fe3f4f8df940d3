#pragma once
// Sets of rows. A row is the position of one indexed sound in the column store
// (a u32 from 0); every part of one index speaks of the same rows.
#include <roaring/roaring.hh>

#include <cstdint>
#include <limits>

namespace orvane::search_index {

using RowSet = Roaring;

inline constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// Calls f(row) for every row in ascending order, reading the set in blocks
// (much cheaper than the bitmap's element iterator).
template <typename F>
void for_each_row(const RowSet& set, F&& f) {
  roaring_uint32_iterator_t it;
  roaring_init_iterator(&set.roaring, &it);
  std::uint32_t buffer[1024];
  for (;;) {
    const std::uint32_t n = roaring_read_uint32_iterator(&it, buffer, 1024);
    if (n == 0) return;
    for (std::uint32_t i = 0; i < n; ++i) f(buffer[i]);
  }
}

inline std::uint32_t saturate_u32(std::uint64_t value) {
  return value > kU32Max ? kU32Max : static_cast<std::uint32_t>(value);
}

}  // namespace orvane::search_index
