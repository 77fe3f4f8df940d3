#pragma once
// The first rows of a set in a sort order, from keys read once per row instead
// of once per comparison: the saved file-name position of each row stands for
// its name (and breaks every other order's ties), so file-name order and the
// value orders compare integers, and a text order reads each row's text once.
// The order is exactly field_comparator's.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "search_index/query.h"
#include "search_index/row_set.h"

namespace orvane::search_index {

struct IndexView;

// Puts the first `count` rows of `rows` in `field`'s order at its front; the
// rows after them follow in no particular order (all of `rows` is sorted
// when count >= its size).
void order_first_rows(const IndexView& view, std::vector<std::uint32_t>& rows, std::size_t count,
                      bool descending, SortField field);

// The first n candidates in ascending file-name order, picked by their saved
// positions; none when the index has no position for some candidate.
std::optional<std::vector<std::uint32_t>> first_rows_by_name(const IndexView& view,
                                                             const RowSet& candidates,
                                                             std::uint32_t n);

// The same by walking the saved name order, for candidates so many that the
// page is found near its head; none without that order.
std::optional<std::vector<std::uint32_t>> first_rows_along_names(const IndexView& view,
                                                                 const RowSet& candidates,
                                                                 std::uint32_t n);

}  // namespace orvane::search_index
