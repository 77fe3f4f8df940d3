// The first rows of a candidate set in a sort order, by the cheapest of three
// ways: walk a stored list, pick by file-name position, or sort on the fly.
#include <algorithm>

#include "row_order.h"
#include "search_index/paths.h"
#include "search_index/search.h"

namespace orvane::search_index {
namespace {

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
  return a * b;
}

std::vector<std::uint32_t> to_vector(const RowSet& set) {
  std::vector<std::uint32_t> rows(set.cardinality());
  set.toUint32Array(rows.data());
  return rows;
}

// Keeps the n rows that come first under `less`, in order.
void first_n_sorted(std::vector<std::uint32_t>& rows, std::uint32_t n, const RowComparator& less) {
  if (rows.size() > n) {
    std::partial_sort(rows.begin(), rows.begin() + n, rows.end(), less);
    rows.resize(n);
  } else {
    std::sort(rows.begin(), rows.end(), less);
  }
}

}  // namespace

RowComparator field_comparator(const IndexView& v, bool desc, SortField field) {
  const ColumnStore& store = v.column_store;
  const TextCache& text = v.text_cache;
  switch (rule_for(field)) {
    case RuleKind::RowOnly:
      return [](std::uint32_t x, std::uint32_t y) { return x < y; };
    case RuleKind::Value:
      return [&store, &text, desc, field](std::uint32_t x, std::uint32_t y) {
        return value_less(value_key(store, x, field), text.file_name_text(x), x,
                          value_key(store, y, field), text.file_name_text(y), y, desc);
      };
    default:
      break;
  }
  if (field == SortField::Library) {
    const LibraryNames& names = v.library_names;
    return [&store, &text, &names, desc](std::uint32_t x, std::uint32_t y) {
      return text_less(library_name_of(store, names, x), text.file_name_text(x), x,
                       library_name_of(store, names, y), text.file_name_text(y), y, desc);
    };
  }
  if (field == SortField::Folder) {
    const ScopeIndex& scope = v.scope_index;
    const LibraryPaths& paths = v.library_paths;
    return [&store, &text, &scope, &paths, desc](std::uint32_t x, std::uint32_t y) {
      return text_less(row_folder_path(x, store, scope, paths), text.file_name_text(x), x,
                       row_folder_path(y, store, scope, paths), text.file_name_text(y), y, desc);
    };
  }
  const int k = text_field_of(field);
  auto by_text = [&text, k, desc](std::uint32_t x, std::uint32_t y) {
    return text_less(text.text_field(x, k), text.file_name_text(x), x, text.text_field(y, k),
                     text.file_name_text(y), y, desc);
  };
  const std::vector<std::uint32_t>& positions = v.sorted_lists.filename_position;
  if (field != SortField::Filename || desc || positions.empty()) return by_text;
  // Between two non-empty names, ascending file-name order is the order of
  // the stored positions: two integers compare where natural order would walk
  // both names. (Empty names sort last here but first in the stored list.)
  return [&positions, &text, by_text](std::uint32_t x, std::uint32_t y) {
    const std::uint32_t px = x < positions.size() ? positions[x] : 0;
    const std::uint32_t py = y < positions.size() ? positions[y] : 0;
    if (px != 0 && py != 0 && !text.file_name_text(x).empty() && !text.file_name_text(y).empty()) {
      return px < py;
    }
    return by_text(x, y);
  };
}

void sort_rows_by_field(const IndexView& view, std::vector<std::uint32_t>& rows, bool desc,
                        SortField field) {
  if (rows.size() < 2) return;
  std::sort(rows.begin(), rows.end(), field_comparator(view, desc, field));
}

std::optional<std::vector<std::uint32_t>> take_first_in_list(const SortedLists& lists, SortKey key,
                                                             const RowSet& candidates,
                                                             std::uint32_t n) {
  const auto* list = lists.list(key);
  if (!list) return std::nullopt;
  std::vector<std::uint32_t> out;
  if (candidates.isEmpty()) return out;
  out.reserve(std::min<std::uint64_t>(candidates.cardinality(), n));
  for (std::uint32_t row : *list) {
    if (out.size() >= n) break;
    if (candidates.contains(row)) out.push_back(row);
  }
  return out;
}

OrderedPage ordered_page(const IndexView& v, const RowSet& candidates, bool desc, SortField field,
                         std::uint32_t n) {
  const std::uint64_t c = candidates.cardinality();
  const std::uint64_t total_rows = v.trigram_index.all_rows.cardinality();
  OrderStrategy strategy = OrderStrategy::OnTheFly;
  auto asc = ascending_key(field);
  if (asc) {
    const SortKey key = static_cast<SortKey>(static_cast<int>(*asc) + (desc ? 1 : 0));
    auto walk = [&]() -> std::optional<OrderedPage> {
      if (auto rows = take_first_in_list(v.sorted_lists, key, candidates, n)) {
        return OrderedPage{std::move(*rows), OrderStrategy::PresortedList};
      }
      strategy = OrderStrategy::OnTheFlyAfterMiss;
      return std::nullopt;
    };
    if (total_rows >= 10 && c >= total_rows / 10) {
      if (auto page = walk()) return std::move(*page);
    } else if (key == SortKey::FileNameAsc && c > saturating_mul(10, n)) {
      const auto& positions = v.sorted_lists.filename_position;
      if (positions.empty()) {
        strategy = OrderStrategy::OnTheFlyAfterMiss;
      } else {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
        for (std::uint32_t row : candidates) {
          if (row < positions.size() && positions[row] != 0) pairs.emplace_back(positions[row] - 1, row);
        }
        if (pairs.size() > n) {
          std::nth_element(pairs.begin(), pairs.begin() + n, pairs.end());
          pairs.resize(n);
        }
        std::sort(pairs.begin(), pairs.end());
        OrderedPage page{{}, OrderStrategy::FilenamePosition};
        page.rows.reserve(pairs.size());
        for (const auto& p : pairs) page.rows.push_back(p.second);
        return page;
      }
    } else if (c > saturating_mul(20, n)) {
      if (auto page = walk()) return std::move(*page);
    }
  }
  std::vector<std::uint32_t> rows = to_vector(candidates);
  if (rows.size() > n && field == SortField::Relevance) {
    rows.resize(n);
  } else {
    first_n_sorted(rows, n, field_comparator(v, desc, field));
  }
  return OrderedPage{std::move(rows), strategy};
}

PageWithTotal ordered_page_with_total(const IndexView& v, const RowSet& candidates, bool desc,
                                      SortField field, std::uint32_t n) {
  PageWithTotal out;
  out.total = saturate_u32(candidates.cardinality());
  if (n == 0) return out;
  out.rows = ordered_page(v, candidates, desc, field, n).rows;
  return out;
}

}  // namespace orvane::search_index
