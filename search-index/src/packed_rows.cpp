#include "search_index/packed_rows.h"

#include <algorithm>

namespace orvane::search_index {

PackedRows::PackedRows(const std::vector<std::uint32_t>& rows) : size_(rows.size()) {
  std::uint32_t largest = 0;
  for (const std::uint32_t r : rows) largest = std::max(largest, r);
  bits_ = 1;
  while (bits_ < 32 && (largest >> bits_) != 0) ++bits_;
  mask_ = (std::uint64_t{1} << bits_) - 1;
  // One word beyond the last value, so a read never checks for the end.
  words_.assign((size_ * bits_ + 63) / 64 + 1, 0);
  for (std::size_t i = 0; i < size_; ++i) {
    const std::size_t bit = i * bits_;
    const std::size_t word = bit >> 6;
    const unsigned shift = bit & 63;
    words_[word] |= std::uint64_t{rows[i]} << shift;
    if (shift + bits_ > 64) words_[word + 1] |= std::uint64_t{rows[i]} >> (64 - shift);
  }
}

}  // namespace orvane::search_index
