#include "search_index/first_rows.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "row_order.h"
#include "search_index/paths.h"
#include "search_index/search.h"

namespace orvane::search_index {
namespace {

// The saved file-name positions, when the index keeps one for every row.
const std::vector<std::uint32_t>* saved_positions(const IndexView& v) {
  const std::vector<std::uint32_t>& positions = v.sorted_lists.filename_position;
  if (positions.empty() || positions.size() != v.column_store.row_count) return nullptr;
  return &positions;
}

bool has_position(const std::vector<std::uint32_t>& positions, std::uint32_t row) {
  return row < positions.size() && positions[row] != 0;
}

// Empty names come first in the saved name order but last in every sort by
// name: the number of them at the head of the saved order, read from their
// texts (nearly always none, so one name is read). None without the list.
std::optional<std::uint32_t> leading_empty_names(const IndexView& v) {
  std::uint32_t empty = 0;
  const bool listed = v.sorted_lists.walk(SortKey::FileNameAsc, [&](std::uint32_t row) {
    if (!v.text_cache.file_name_text(row).empty()) return false;
    ++empty;
    return true;
  });
  if (!listed) return std::nullopt;
  return empty;
}

// Ascending file-name order as one integer a row: the saved position, with
// the empty names moved after all others (their own order kept).
struct NameRank {
  const std::vector<std::uint32_t>& positions;
  std::uint32_t empty;
  std::uint64_t rows;
  std::uint64_t operator()(std::uint32_t row) const {
    const std::uint32_t p = positions[row];
    return p > empty ? p - empty : p + rows;
  }
};

// Sorts the first `count` items (all when count >= size) by `less`, then
// writes their rows back in that order.
template <typename Item, typename Less>
void order_items(std::vector<Item>& items, std::vector<std::uint32_t>& rows, std::size_t count,
                 Less less) {
  if (count < items.size()) {
    std::partial_sort(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(count), items.end(), less);
  } else {
    std::sort(items.begin(), items.end(), less);
  }
  for (std::size_t i = 0; i < items.size(); ++i) rows[i] = items[i].row;
}

// Rows from which a key is read on several threads: a re-sort orders the
// thousands of kept rows, and each row's key is a cache miss of its own.
constexpr std::size_t kRowsReadSideBySide = 2048;
constexpr std::size_t kRowsPerTask = 512;

// make(rows[i]) for every row, in the rows' order.
template <typename Item, typename Make>
std::vector<Item> items_of(const std::vector<std::uint32_t>& rows, Make make) {
  std::vector<Item> items(rows.size());
  auto fill = [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) items[i] = make(rows[i]);
  };
  if (rows.size() < kRowsReadSideBySide) {
    fill(0, rows.size());
  } else {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, rows.size(), kRowsPerTask),
                      [&](const tbb::blocked_range<std::size_t>& r) { fill(r.begin(), r.end()); });
  }
  return items;
}

struct IntegerItem {
  std::uint64_t key;
  std::uint32_t tie;
  std::uint32_t row;
};

struct TextItem {
  std::string_view text;
  std::uint32_t tie;
  std::uint32_t row;
};

// Orders by text as field_comparator does: empty text last ascending and
// first descending, then the text, then the file-name position.
void order_by_text(std::vector<TextItem>& items, std::vector<std::uint32_t>& rows, std::size_t count,
                   bool desc) {
  order_items(items, rows, count, [desc](const TextItem& x, const TextItem& y) {
    const bool ex = x.text.empty();
    const bool ey = y.text.empty();
    if (ex != ey) return desc ? ex : ey;
    if (!ex) {
      const auto c = natural_cmp(x.text, y.text);
      if (c != 0) return desc ? c > 0 : c < 0;
    }
    return x.tie < y.tie;
  });
}

void order_by_integer(std::vector<IntegerItem>& items, std::vector<std::uint32_t>& rows,
                      std::size_t count) {
  order_items(items, rows, count, [](const IntegerItem& x, const IntegerItem& y) {
    return x.key != y.key ? x.key < y.key : x.tie < y.tie;
  });
}

bool same_name(const IndexView& v, std::uint32_t x, std::uint32_t y) {
  return natural_cmp(v.text_cache.file_name_text(x), v.text_cache.file_name_text(y)) == 0;
}

// Descending file-name order from the saved positions: the saved order
// backwards, except that a run of equal names keeps its rows in ascending
// position (the tie of every order), and empty names come first.
void order_by_name_descending(const IndexView& v, const std::vector<std::uint32_t>& pos,
                              std::vector<std::uint32_t>& rows, std::size_t count) {
  const std::uint64_t n = pos.size();
  const auto empty = leading_empty_names(v);
  std::vector<IntegerItem> items;
  items.reserve(rows.size());
  for (std::uint32_t r : rows) {
    const bool empty_name = empty ? pos[r] <= *empty : v.text_cache.file_name_text(r).empty();
    items.push_back({pos[r] + (empty_name ? n : 0), 0, r});
  }
  auto first = [](const IntegerItem& x, const IntegerItem& y) { return x.key > y.key; };
  std::size_t k = std::min(count, items.size());
  if (k < items.size()) {
    std::nth_element(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(k), items.end(), first);
    std::sort(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(k), first);
    // The run of equal names at the cut may go on past it: all of it is
    // taken before its rows are put back in ascending position.
    while (k < items.size()) {
      auto next = std::min_element(items.begin() + static_cast<std::ptrdiff_t>(k), items.end(), first);
      if (!same_name(v, items[k - 1].row, next->row)) break;
      std::swap(items[k], *next);
      ++k;
    }
  } else {
    std::sort(items.begin(), items.end(), first);
  }
  for (std::size_t i = 0; i < k;) {
    std::size_t j = i + 1;
    while (j < k && same_name(v, items[j - 1].row, items[j].row)) ++j;
    std::reverse(items.begin() + static_cast<std::ptrdiff_t>(i), items.begin() + static_cast<std::ptrdiff_t>(j));
    i = j;
  }
  for (std::size_t i = 0; i < items.size(); ++i) rows[i] = items[i].row;
}

void order_by_comparator(const IndexView& v, std::vector<std::uint32_t>& rows, std::size_t count,
                         bool desc, SortField field) {
  const RowComparator less = field_comparator(v, desc, field);
  if (count < rows.size()) {
    std::partial_sort(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(count), rows.end(), less);
  } else {
    std::sort(rows.begin(), rows.end(), less);
  }
}

// Saved-order entries walked for each row to be ordered before the walk
// gives way to reading every row's text, which costs a hundred times more
// than testing one entry.
constexpr std::uint64_t kWalkPerRow = 64;

// Many rows and a short page, as when the kept rows of a search are re-sorted
// by a text: the page is found along the field's saved order, which breaks
// ties as every order does, instead of reading the text of every row. False
// (and the rows untouched) without that order, when the page is not near
// enough to the list's head, or when the list does not hold every row.
bool take_first_along_list(const IndexView& v, std::vector<std::uint32_t>& rows, std::size_t count, bool desc,
                           SortField field) {
  const auto asc = ascending_key(field);
  if (!asc || count >= rows.size()) return false;
  const SortKey key = static_cast<SortKey>(static_cast<int>(*asc) + (desc ? 1 : 0));
  if (!v.sorted_lists.has_order(key)) return false;
  const std::uint64_t n = v.column_store.row_count;
  const std::uint64_t budget = kWalkPerRow * rows.size();
  // Rows spread evenly along the list are found after count * n / rows
  // entries: walk only when that is well within the budget.
  if (std::uint64_t{count} * n > budget / 4 * rows.size()) return false;
  std::vector<std::uint64_t> wanted((n + 63) / 64);
  for (std::uint32_t r : rows) {
    if (r >= n) return false;
    wanted[r >> 6] |= std::uint64_t{1} << (r & 63);
  }
  std::vector<std::uint32_t> first;
  first.reserve(count);
  std::uint64_t walked = 0;
  const bool listed = v.sorted_lists.walk(key, [&](std::uint32_t row) {
    if (++walked > budget) return false;
    if (row < n && (wanted[row >> 6] >> (row & 63) & 1)) {
      wanted[row >> 6] &= ~(std::uint64_t{1} << (row & 63));
      first.push_back(row);
    }
    return first.size() < count;
  });
  if (!listed || first.size() < count) return false;
  // The page, then the other rows in their old order.
  std::vector<std::uint32_t> out = std::move(first);
  out.reserve(rows.size());
  for (std::uint32_t r : rows) {
    if (wanted[r >> 6] >> (r & 63) & 1) out.push_back(r);
  }
  if (out.size() != rows.size()) return false;  // a row given twice
  rows = std::move(out);
  return true;
}

}  // namespace

void order_first_rows(const IndexView& v, std::vector<std::uint32_t>& rows, std::size_t count,
                      bool desc, SortField field) {
  if (rows.size() < 2 || count == 0) return;
  const RuleKind rule = rule_for(field);
  if (rule == RuleKind::RowOnly) {
    if (count < rows.size()) {
      std::partial_sort(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(count), rows.end());
    } else {
      std::sort(rows.begin(), rows.end());
    }
    return;
  }
  // Every order breaks ties by the saved name position; without one for
  // every row the comparator reads names instead.
  const std::vector<std::uint32_t>* positions = saved_positions(v);
  if (positions == nullptr ||
      !std::all_of(rows.begin(), rows.end(), [&](std::uint32_t r) { return has_position(*positions, r); })) {
    order_by_comparator(v, rows, count, desc, field);
    return;
  }
  const std::vector<std::uint32_t>& pos = *positions;
  if (rule == RuleKind::Value) {
    auto items = items_of<IntegerItem>(rows, [&](std::uint32_t r) {
      const std::uint64_t k = value_key(v.column_store, r, field);
      return IntegerItem{desc ? ~k : k, pos[r], r};
    });
    order_by_integer(items, rows, count);
    return;
  }
  if (field == SortField::Filename && !desc) {
    std::vector<IntegerItem> items;
    items.reserve(rows.size());
    if (auto empty = leading_empty_names(v)) {
      const NameRank rank{pos, *empty, pos.size()};
      for (std::uint32_t r : rows) items.push_back({rank(r), 0, r});
    } else {
      for (std::uint32_t r : rows) {
        const bool empty_name = v.text_cache.file_name_text(r).empty();
        items.push_back({pos[r] + (empty_name ? std::uint64_t{pos.size()} : 0), 0, r});
      }
    }
    order_by_integer(items, rows, count);
    return;
  }
  if (field == SortField::Filename) {
    order_by_name_descending(v, pos, rows, count);
    return;
  }
  if (take_first_along_list(v, rows, count, desc, field)) return;
  if (field == SortField::Folder) {
    // A folder's path is made, not stored: once a row.
    const auto paths = items_of<std::string>(
        rows, [&](std::uint32_t r) { return row_folder_path(r, v.column_store, v.scope_index, v.library_paths); });
    std::vector<TextItem> items;
    items.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) items.push_back({paths[i], pos[rows[i]], rows[i]});
    order_by_text(items, rows, count, desc);
    return;
  }
  std::vector<TextItem> items;
  if (field == SortField::Library) {
    items = items_of<TextItem>(
        rows, [&](std::uint32_t r) { return TextItem{library_name_of(v.column_store, v.library_names, r), pos[r], r}; });
  } else {
    const int k = text_field_of(field);
    items = items_of<TextItem>(rows, [&](std::uint32_t r) { return TextItem{v.text_cache.text_field(r, k), pos[r], r}; });
  }
  order_by_text(items, rows, count, desc);
}

std::optional<std::vector<std::uint32_t>> first_rows_by_name(const IndexView& v, const RowSet& candidates,
                                                             std::uint32_t n) {
  const std::vector<std::uint32_t>* positions = saved_positions(v);
  // A rank reaches twice the row count, and shares 64 bits with the row.
  if (positions == nullptr || positions->size() >= (std::size_t{1} << 31)) return std::nullopt;
  const auto empty = leading_empty_names(v);
  if (!empty) return std::nullopt;
  const NameRank rank{*positions, *empty, positions->size()};
  // Rank and row in one integer: a selection of plain integers.
  std::vector<std::uint64_t> ranked;
  ranked.reserve(candidates.cardinality());
  for (std::uint32_t row : candidates) {
    if (!has_position(*positions, row)) return std::nullopt;
    ranked.push_back(rank(row) << 32 | row);
  }
  if (ranked.size() > n) {
    std::nth_element(ranked.begin(), ranked.begin() + n, ranked.end());
    ranked.resize(n);
  }
  std::sort(ranked.begin(), ranked.end());
  std::vector<std::uint32_t> out;
  out.reserve(ranked.size());
  for (std::uint64_t r : ranked) out.push_back(static_cast<std::uint32_t>(r));
  return out;
}

std::optional<std::vector<std::uint32_t>> first_rows_along_names(const IndexView& v, const RowSet& candidates,
                                                                 std::uint32_t n) {
  const auto empty = leading_empty_names(v);
  if (!empty) return std::nullopt;
  std::vector<std::uint32_t> out;
  std::vector<std::uint32_t> empties;
  if (candidates.isEmpty() || n == 0) return out;
  out.reserve(std::min<std::uint64_t>(candidates.cardinality(), n));
  std::uint32_t place = 0;
  v.sorted_lists.walk(SortKey::FileNameAsc, [&](std::uint32_t row) {
    const bool empty_name = place++ < *empty;
    if (candidates.contains(row)) (empty_name ? empties : out).push_back(row);
    return out.size() < n;
  });
  for (std::uint32_t row : empties) {
    if (out.size() >= n) break;
    out.push_back(row);
  }
  return out;
}

}  // namespace orvane::search_index
