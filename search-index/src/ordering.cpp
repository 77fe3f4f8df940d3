// The first rows of a candidate set in a sort order, by the cheapest of three
// ways: walk a stored list, pick by file-name position, or sort on the fly
// (by keys read once a row).
#include <algorithm>

#include "row_order.h"
#include "search_index/first_rows.h"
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

}  // namespace

RowComparator field_comparator(const IndexView& v, bool desc, SortField field) {
  const ColumnStore& store = v.column_store;
  const TextCache& text = v.text_cache;
  const std::vector<std::uint32_t>& positions = v.sorted_lists.filename_position;
  // Every order breaks ties by file name, then row: that is the stored
  // position in file-name order, so a tie compares two integers instead of
  // reading both names.
  const bool positioned = !positions.empty() && positions.size() == store.row_count;
  auto name_tie = [&text, &positions, positioned](std::uint32_t x, std::uint32_t y) {
    if (positioned && x < positions.size() && y < positions.size() && positions[x] != 0 &&
        positions[y] != 0) {
      return positions[x] < positions[y];
    }
    return name_then_row_less(text.file_name_text(x), x, text.file_name_text(y), y);
  };
  // Text keys: empty last ascending, first descending, then the tie.
  auto text_order = [desc, name_tie](std::string_view xt, std::uint32_t x, std::string_view yt,
                                     std::uint32_t y) {
    const bool ex = xt.empty();
    const bool ey = yt.empty();
    if (ex != ey) return desc ? ex : ey;
    if (!ex) {
      const auto c = natural_cmp(xt, yt);
      if (c != 0) return desc ? c > 0 : c < 0;
    }
    return name_tie(x, y);
  };
  switch (rule_for(field)) {
    case RuleKind::RowOnly:
      return [](std::uint32_t x, std::uint32_t y) { return x < y; };
    case RuleKind::Value:
      return [&store, desc, field, name_tie](std::uint32_t x, std::uint32_t y) {
        const std::uint64_t kx = value_key(store, x, field);
        const std::uint64_t ky = value_key(store, y, field);
        if (kx != ky) return desc ? kx > ky : kx < ky;
        return name_tie(x, y);
      };
    default:
      break;
  }
  if (field == SortField::Library) {
    const LibraryNames& names = v.library_names;
    return [&store, &names, text_order](std::uint32_t x, std::uint32_t y) {
      return text_order(library_name_of(store, names, x), x, library_name_of(store, names, y), y);
    };
  }
  if (field == SortField::Folder) {
    const ScopeIndex& scope = v.scope_index;
    const LibraryPaths& paths = v.library_paths;
    return [&store, &scope, &paths, text_order](std::uint32_t x, std::uint32_t y) {
      return text_order(row_folder_path(x, store, scope, paths), x,
                        row_folder_path(y, store, scope, paths), y);
    };
  }
  const int k = text_field_of(field);
  auto by_text = [&text, k, text_order](std::uint32_t x, std::uint32_t y) {
    return text_order(text.text_field(x, k), x, text.text_field(y, k), y);
  };
  if (field != SortField::Filename || desc || !positioned) return by_text;
  // Ascending file-name order is the order of the stored positions, except
  // that empty names sort last here but first in the stored list: only
  // whether a name is empty is read, from its first byte.
  auto empty_name = [&text](std::uint32_t r) {
    if (text.is_invalid_row(r)) return text.file_name_text(r).empty();
    const auto row = text.row_text(r, false);
    return !row || row->front() == '\0';
  };
  return [&positions, empty_name, by_text](std::uint32_t x, std::uint32_t y) {
    const std::uint32_t px = x < positions.size() ? positions[x] : 0;
    const std::uint32_t py = y < positions.size() ? positions[y] : 0;
    if (px == 0 || py == 0) return by_text(x, y);
    const bool ex = empty_name(x);
    const bool ey = empty_name(y);
    if (ex != ey) return ey;
    return px < py;
  };
}

void sort_rows_by_field(const IndexView& view, std::vector<std::uint32_t>& rows, bool desc,
                        SortField field) {
  order_first_rows(view, rows, rows.size(), desc, field);
}

std::optional<std::vector<std::uint32_t>> take_first_in_list(const SortedLists& lists, SortKey key,
                                                             const RowSet& candidates,
                                                             std::uint32_t n) {
  if (!lists.has_order(key)) return std::nullopt;
  std::vector<std::uint32_t> out;
  if (candidates.isEmpty() || n == 0) return out;
  out.reserve(std::min<std::uint64_t>(candidates.cardinality(), n));
  lists.walk(key, [&](std::uint32_t row) {
    if (candidates.contains(row)) out.push_back(row);
    return out.size() < n;
  });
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
      if (key == SortKey::FileNameAsc) {
        // Its empty names move to the end, as in every sort by name.
        if (auto rows = first_rows_along_names(v, candidates, n)) {
          return OrderedPage{std::move(*rows), OrderStrategy::PresortedList};
        }
        strategy = OrderStrategy::OnTheFlyAfterMiss;
        return std::nullopt;
      }
      if (auto rows = take_first_in_list(v.sorted_lists, key, candidates, n)) {
        return OrderedPage{std::move(*rows), OrderStrategy::PresortedList};
      }
      strategy = OrderStrategy::OnTheFlyAfterMiss;
      return std::nullopt;
    };
    if (total_rows >= 10 && c >= total_rows / 10) {
      if (auto page = walk()) return std::move(*page);
    } else if (key == SortKey::FileNameAsc) {
      if (auto rows = first_rows_by_name(v, candidates, n)) {
        return OrderedPage{std::move(*rows), OrderStrategy::FilenamePosition};
      }
      strategy = OrderStrategy::OnTheFlyAfterMiss;
    } else if (c > saturating_mul(20, n)) {
      if (auto page = walk()) return std::move(*page);
    }
  }
  std::vector<std::uint32_t> rows = to_vector(candidates);
  if (rows.size() > n && field == SortField::Relevance) {
    rows.resize(n);
  } else {
    order_first_rows(v, rows, n, desc, field);
    rows.resize(std::min<std::size_t>(rows.size(), n));
  }
  return OrderedPage{std::move(rows), strategy};
}

}  // namespace orvane::search_index
