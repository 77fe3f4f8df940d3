#pragma once
// The smaller forms of a sort list that the live index keeps and the saved
// whole lists store: a descending list that is its ascending list with the
// runs of equal keys in reverse order, each run kept forwards, told by where
// those runs start in the ascending list; and a list as its stretches that
// follow file-name order.
#include <cstdint>
#include <optional>
#include <vector>

#include "scratch_allocator.h"
#include "search_index/row_set.h"
#include "search_index/sorted_lists.h"

namespace orvane::search_index {

// Where each run of `asc` starts when `desc` is `asc` with its runs in
// reverse order, each run kept forwards; none otherwise.
std::optional<RowSet> runs_reversed(const std::vector<std::uint32_t>& asc,
                                    const std::vector<std::uint32_t>& desc);

// The descending list back from `asc` and its runs' `starts`; none when the
// starts cannot be those of `asc` (the first must be 0, all below its size).
std::optional<std::vector<std::uint32_t>> unfold_runs_reversed(const std::vector<std::uint32_t>& asc,
                                                               const RowSet& starts);

// `rows` as its stretches that follow file-name order, when that form takes
// at most a quarter of the list's bytes; none otherwise. `place` is each
// row's place in FileNameAsc.
std::optional<GroupedList> grouped_by_name(const std::vector<std::uint32_t>& rows,
                                           const ScratchVector<std::uint32_t>& place);

// The list back from its stretches (`groups`, each the places in FileNameAsc
// `names` of its rows); none when they do not give each place once.
std::optional<std::vector<std::uint32_t>> unfold_grouped_by_name(const std::vector<std::uint32_t>& names,
                                                                 const std::vector<RowSet>& groups);

}  // namespace orvane::search_index
