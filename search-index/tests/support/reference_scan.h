#pragma once
// A keyword search done the plain way: every row's six texts checked against
// the query, one row after another, with no index and none of the index's
// matching code. What a search means, written out once more, so the index's
// answers can be compared with it (tests) and timed against it (benchmark).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::search_index::testing {

class ReferenceScan {
 public:
  using Fields = std::array<std::string_view, 6>;  // name, title, artist, description, genre, UCS
  using Mask = std::array<bool, 6>;

  // Adds the next row (rows are numbered from 0 in the order added).
  void add_row(const Fields& raw);
  std::uint32_t rows() const { return static_cast<std::uint32_t>(starts_.size()); }
  // The rows matching `query`, ascending, found by `threads` threads that
  // each check a slice of the rows; only the fields on in `mask` are searched.
  std::vector<std::uint32_t> matches(std::string_view query, const std::optional<Mask>& mask,
                                     unsigned threads = 1) const;

 private:
  // Each row's six lower-cased, composed texts one after another, and where
  // each row's first text starts (the texts are separated by a zero byte).
  std::string texts_;
  std::vector<std::uint64_t> starts_;
};

}  // namespace orvane::search_index::testing
