#include "part_checks.h"

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <vector>

namespace orvane::search_index {
namespace {

bool below(const RowSet& set, std::uint32_t rows) {
  return set.isEmpty() || set.maximum() < rows;
}

// `values` holds every number of [first, first + n) exactly once.
bool is_permutation_of_range(const std::vector<std::uint32_t>& values, std::uint32_t first,
                             std::uint32_t n) {
  if (values.size() != n) return false;
  // A bit a number: a start checks a million-row list in a table that stays
  // in the core's cache, not in a megabyte of fresh pages.
  std::vector<std::uint64_t> seen((std::size_t{n} + 63) / 64, 0);
  for (const std::uint32_t v : values) {
    const std::uint32_t at = v - first;  // wraps for v < first: then far out of range
    if (at >= n) return false;
    const std::uint64_t bit = std::uint64_t{1} << (at % 64);
    if (seen[at / 64] & bit) return false;
    seen[at / 64] |= bit;
  }
  return true;
}

}  // namespace

Result<void, std::string> check_trigram_rows(const TrigramIndex& index, std::uint32_t rows) {
  // Every row of a saved library is indexed, so its all-rows set is the whole range.
  if (index.all_rows.cardinality() != rows || !below(index.all_rows, rows)) {
    return unexpected(fmt::format("search_index.bin: all-rows set holds {} rows, not 0..{}",
                                  index.all_rows.cardinality(), rows));
  }
  if (!below(index.ascii_rows, rows)) {
    return unexpected(fmt::format("search_index.bin: ASCII row {} beyond {} rows",
                                  index.ascii_rows.maximum(), rows));
  }
  for (const auto& [trigram, set] : index.trigrams) {
    if (set.isEmpty()) continue;
    const std::uint32_t last = roaring_bitmap_maximum(set.view().get());
    if (last >= rows) {
      return unexpected(fmt::format("search_index.bin: trigram {:06x} names row {} beyond {} rows",
                                    trigram, last, rows));
    }
  }
  return {};
}

Result<void, std::string> check_text_spans(const TextCache& text, std::uint32_t rows,
                                           std::size_t arena_bytes) {
  if (text.row_count() != rows) {
    return unexpected(fmt::format("text_cache.bin: {} spans for {} rows", text.row_count(), rows));
  }
  for (std::uint32_t r = 0; r < rows; ++r) {
    const TextSpan s = text.span(r);
    if (s.start > s.end || s.end > arena_bytes) {
      return unexpected(fmt::format("text_cache.bin: row {} spans {}..{} of a {}-byte arena", r,
                                    s.start, s.end, arena_bytes));
    }
  }
  // The rows fill the arena from its first byte to its last: libraries are
  // laid one after another on that promise.
  if (rows > 0 && (text.offsets.front() != 0 || text.offsets.back() != arena_bytes)) {
    return unexpected(fmt::format("text_cache.bin: rows span {}..{} of a {}-byte arena",
                                  text.offsets.front(), text.offsets.back(), arena_bytes));
  }
  return {};
}

Result<void, std::string> check_sorted_lists(const SortedLists& lists, std::uint32_t rows) {
  // Each present list must order every row once; the lists are checked side by side.
  std::atomic<int> bad{-1};
  tbb::parallel_for(0, kSortKeyCount, [&](int p) {
    const auto& list = lists.lists[static_cast<std::size_t>(p)];
    if (list && !is_permutation_of_range(*list, 0, rows)) bad = p;
  });
  if (bad >= 0) {
    return unexpected(fmt::format("sorted_lists.bin: list of key {} is not an order of the {} rows",
                                  sort_key_code(static_cast<SortKey>(bad.load())), rows));
  }
  if (!lists.filename_position.empty() && !is_permutation_of_range(lists.filename_position, 1, rows)) {
    return unexpected(fmt::format(
        "sorted_lists.bin: file-name positions are not the positions 1..{}", rows));
  }
  return {};
}

Result<void, std::string> check_library_parts(const LibraryIndex& index, std::uint32_t rows,
                                              std::size_t text_arena_bytes) {
  if (index.column_store.row_count != rows) {
    return unexpected(fmt::format("column_store.bin: {} rows, not {}", index.column_store.row_count, rows));
  }
  if (auto ok = check_trigram_rows(index.trigram_index, rows); !ok) return ok;
  if (auto ok = check_text_spans(index.text_cache, rows, text_arena_bytes); !ok) return ok;
  return check_sorted_lists(index.sorted_lists, rows);
}

}  // namespace orvane::search_index
