#pragma once
// Sets of rows. A row is the position of one indexed sound in the column store
// (a u32 from 0); every part of one index speaks of the same rows.
#include <roaring/roaring.hh>

#include <cstdint>
#include <limits>

namespace orvane::search_index {

using RowSet = Roaring;

inline constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();

inline std::uint32_t saturate_u32(std::uint64_t value) {
  return value > kU32Max ? kU32Max : static_cast<std::uint32_t>(value);
}

}  // namespace orvane::search_index
