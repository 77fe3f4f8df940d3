#pragma once
// A descending list that is its ascending list with the runs of equal keys in
// reverse order, each run kept forwards, told by where those runs start in
// the ascending list: the live index keeps it so, and the saved whole lists
// store it so.
#include <cstdint>
#include <optional>
#include <vector>

#include "search_index/row_set.h"

namespace orvane::search_index {

// Where each run of `asc` starts when `desc` is `asc` with its runs in
// reverse order, each run kept forwards; none otherwise.
std::optional<RowSet> runs_reversed(const std::vector<std::uint32_t>& asc,
                                    const std::vector<std::uint32_t>& desc);

// The descending list back from `asc` and its runs' `starts`; none when the
// starts cannot be those of `asc` (the first must be 0, all below its size).
std::optional<std::vector<std::uint32_t>> unfold_runs_reversed(const std::vector<std::uint32_t>& asc,
                                                               const RowSet& starts);

}  // namespace orvane::search_index
