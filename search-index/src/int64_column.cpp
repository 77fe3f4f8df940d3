/*
 * Holds a column of 64-bit integers either as plain values or, where their span fits 32 bits, as
 * one base plus a 32-bit step per row. Writers take the plain values through `wide`, and the
 * column stays in that form until `narrow` packs it again.
 */
#include "search_index/int64_column.h"

#include <algorithm>

namespace orvane::search_index {

std::vector<std::int64_t>& Int64Column::wide() {
  if (narrow_) {
    wide_.resize(steps_.size());
    for (std::size_t r = 0; r < steps_.size(); ++r) wide_[r] = base_ + static_cast<std::int64_t>(steps_[r]);
    std::vector<std::uint32_t>().swap(steps_);
    narrow_ = false;
  }
  return wide_;
}

void Int64Column::narrow() {
  if (narrow_) return;
  if (wide_.empty()) {
    wide_.shrink_to_fit();
    return;
  }
  const auto [least, most] = std::minmax_element(wide_.begin(), wide_.end());
  // The span is taken unsigned: most - least can pass the signed range.
  const std::uint64_t span = static_cast<std::uint64_t>(*most) - static_cast<std::uint64_t>(*least);
  if (span > 0xFFFFFFFFull) {
    wide_.shrink_to_fit();
    return;
  }
  // {100, 107, 103} gives base 100 and steps 0, 7, 3. `wide` adds them back without overflow, as
  // each sum is a former value.
  base_ = *least;
  steps_.resize(wide_.size());
  for (std::size_t r = 0; r < wide_.size(); ++r) {
    steps_[r] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(wide_[r]) - static_cast<std::uint64_t>(base_));
  }
  std::vector<std::int64_t>().swap(wide_);
  narrow_ = true;
}

bool operator==(const Int64Column& a, const Int64Column& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

bool operator==(const Int64Column& a, const std::vector<std::int64_t>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace orvane::search_index
