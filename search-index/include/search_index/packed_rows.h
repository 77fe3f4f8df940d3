#pragma once
// Row numbers one after another in as few bits each as the largest needs: a
// million rows in 20 bits rather than 32.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane::search_index {

class PackedRows {
 public:
  PackedRows() = default;
  explicit PackedRows(const std::vector<std::uint32_t>& rows);
  std::size_t size() const { return size_; }
  std::uint32_t operator[](std::size_t i) const {
    const std::size_t bit = i * bits_;
    const std::size_t word = bit >> 6;
    const unsigned shift = bit & 63;
    std::uint64_t v = words_[word] >> shift;
    // A value that crosses into the next word (there is always one more).
    if (shift + bits_ > 64) v |= words_[word + 1] << (64 - shift);
    return static_cast<std::uint32_t>(v & mask_);
  }
  bool operator==(const PackedRows&) const = default;

 private:
  std::vector<std::uint64_t> words_;
  std::size_t size_ = 0;
  unsigned bits_ = 1;
  std::uint64_t mask_ = 1;
};

}  // namespace orvane::search_index
