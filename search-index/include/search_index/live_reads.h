#pragma once
// Reads of the live index for code outside this library: which row holds a
// sound, the sounds and columns of a set of rows, folder and library lookups,
// tag links and the tag tree. Each function works in the index the caller
// reads (an IndexAccess, so the rebuild guard is already held shared) and
// takes the parts it names itself, in the index's lock order (column store,
// tag index, format index, sorted lists, folder-name index, library paths,
// library names, scope index; the trigram index and the text cache need no
// lock), releasing them before it returns; none of the index's locks reach
// the caller. The functions that run a caller's function (`read_tag_tree`,
// `read_format_facets`, `for_each_row_columns`, `for_each_column_row`) hold
// one part while it runs: that function must not call back into the index. A
// poisoned part answers "internal lock poisoned: {}".
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/poisonable_mutex.h"
#include "base/result.h"
#include "search_index/column_store.h"
#include "search_index/format_index.h"
#include "search_index/row_set.h"
#include "search_index/scope_index.h"
#include "search_index/state.h"
#include "search_index/tag_index.h"
#include "search_index/text_cache.h"

namespace orvane::search_index {

// --- Rows and the sounds they hold -----------------------------------------

// Every row the index holds.
Result<RowSet, std::string> every_indexed_row(IndexAccess& access);

// The rows holding the asked sounds, with each row's position in `keys` (see
// `rows_for_keys`).
Result<RowsForKeys, std::string> find_rows_of_sounds(IndexAccess& access,
                                                     const std::vector<FileKey>& keys);

// The sound of each row, in the rows' order; none for a row past the columns.
Result<std::vector<std::optional<FileKey>>, std::string> sounds_at_rows(
    IndexAccess& access, std::span<const std::uint32_t> rows);

// Each row of `rows` with its sound, ascending; rows past the columns are left
// out. With `libraries`, only the rows of those libraries.
Result<std::vector<std::pair<std::uint32_t, FileKey>>, std::string> sounds_of_row_set(
    IndexAccess& access, const RowSet& rows,
    const std::unordered_set<std::uint32_t>* libraries = nullptr);

// The rows whose library column holds one of `library_ids`.
Result<RowSet, std::string> rows_whose_library_is(IndexAccess& access,
                                                  const std::vector<std::int32_t>& library_ids);

// A sound as the index holds it: its lowest row, that row's rating (0 past the
// column) and the tags linked to it.
struct IndexedSound {
  std::uint32_t row = 0;
  std::uint8_t rating = 0;
  std::vector<std::uint32_t> tag_ids;
};

// One entry per key, in the keys' order; none when the index does not hold the
// sound. Column store and tag index are read together, so the ratings and tags
// are of one moment.
Result<std::vector<std::optional<IndexedSound>>, std::string> indexed_sounds(
    IndexAccess& access, const std::vector<FileKey>& keys);

// --- Columns of rows ---------------------------------------------------------

// The numeric columns of one row; none where the row is past that column.
struct RowColumns {
  std::optional<std::uint32_t> duration_ms;
  std::optional<std::uint8_t> rating;
  std::optional<std::uint32_t> sample_rate;
  std::optional<std::uint8_t> channels;
};

// One entry per row, in the rows' order (a row given twice is read twice).
Result<std::vector<RowColumns>, std::string> columns_at_rows(IndexAccess& access,
                                                             std::span<const std::uint32_t> rows);

namespace detail {
template <typename T>
std::optional<T> column_at(const std::vector<T>& column, std::uint32_t row) {
  if (row >= column.size()) return std::nullopt;
  return column[row];
}
}  // namespace detail

// Calls `visit(row, columns)` for each row of `rows` in their order, under the
// column store's lock; inline, as it runs once per row of a search.
template <typename Rows, typename Visit>
Result<void, std::string> for_each_row_columns(IndexAccess& access, const Rows& rows,
                                               Visit&& visit) {
  auto store = lock_internal(access.parts().column_store);
  ORVANE_TRY(store);
  const ColumnStore& columns = **store;
  for (std::uint32_t row : rows)
    visit(row, RowColumns{detail::column_at(columns.duration_ms, row),
                          detail::column_at(columns.rating, row),
                          detail::column_at(columns.sample_rate, row),
                          detail::column_at(columns.channels, row)});
  return {};
}

// Calls `visit(row, const ColumnRow&)` with every column of each row of `rows`
// (ascending) that the columns hold, under the column store's lock; inline,
// as it runs once per row of a result.
template <typename Visit>
Result<void, std::string> for_each_column_row(IndexAccess& access, const RowSet& rows, Visit&& visit) {
  auto store = lock_internal(access.parts().column_store);
  ORVANE_TRY(store);
  const ColumnStore& columns = **store;
  for (std::uint32_t row : rows) {
    if (row >= columns.row_count) break;
    visit(row, columns.row(row));
  }
  return {};
}

// Keeps the rows whose length (0 past the column) lies in [shortest_ms,
// longest_ms] and, when `by_rating`, whose rating (0 past the column) is one of
// `ratings`, or at least `min_rating` when `ratings` is empty.
struct LengthAndRating {
  std::uint32_t shortest_ms = 0;
  std::uint32_t longest_ms = 0xFFFFFFFFu;
  bool by_rating = false;
  std::uint8_t min_rating = 0;
  std::vector<std::uint8_t> ratings;
};
Result<RowSet, std::string> rows_by_length_and_rating(IndexAccess& access, const RowSet& rows,
                                                      const LengthAndRating& wanted);

// Calls `visit(row, text)` with text field `field` of each row of `rows` (a
// RowSet, ascending, or rows in the caller's order) until it answers false.
// The text cache needs no lock; inline, as it runs once per row of a search.
template <typename Rows, typename Visit>
Result<void, std::string> visit_text_field(IndexAccess& access, const Rows& rows, int field,
                                           Visit&& visit) {
  const TextCache& cache = access.parts().text_cache;
  if constexpr (std::is_same_v<Rows, RowSet>) {
    roaring_uint32_iterator_t it;
    roaring_init_iterator(&rows.roaring, &it);
    std::uint32_t buffer[1024];
    for (;;) {
      const std::uint32_t n = roaring_read_uint32_iterator(&it, buffer, 1024);
      if (n == 0) break;
      for (std::uint32_t i = 0; i < n; ++i)
        if (!visit(buffer[i], cache.text_field(buffer[i], field))) return {};
    }
  } else {
    for (std::uint32_t row : rows)
      if (!visit(row, cache.text_field(row, field))) break;
  }
  return {};
}

// Runs `read` over the format index (the rows of each format, channel count,
// bit depth, sample rate, loop flag, length band and rating).
Result<void, std::string> read_format_facets(IndexAccess& access,
                                             const std::function<void(const FormatIndex&)>& read);

// --- Folders and libraries ---------------------------------------------------

// The rows of one library's files; empty for a library the index does not know.
Result<RowSet, std::string> library_files(IndexAccess& access, std::uint32_t library_id);
// How many rows each library's files fill, by library id; a library the
// index does not know is not there.
Result<std::unordered_map<std::uint32_t, std::uint64_t>, std::string> library_file_counts(IndexAccess& access);
// The union of the rows of these libraries' files.
Result<RowSet, std::string> files_of_libraries(IndexAccess& access,
                                               const std::vector<std::uint32_t>& library_ids);

Result<std::optional<std::uint32_t>, std::string> dir_id_for_path(IndexAccess& access,
                                                                  std::uint32_t library_id,
                                                                  const std::string& path);

struct DirLocation {
  std::uint32_t library_id = 0;
  std::string path;  // relative to the library root; "" for the root
};
Result<std::optional<DirLocation>, std::string> dir_location(IndexAccess& access,
                                                             std::uint32_t dir_id);

// The rows of the files in a folder and every folder below it.
Result<RowSet, std::string> files_under_dir(IndexAccess& access, std::uint32_t dir_id);

// The folder column of a sound's lowest row: none inside when the row has no
// folder; none outside when the index does not hold the sound.
struct SoundFolder {
  std::optional<std::uint32_t> dir_id;
};
Result<std::optional<SoundFolder>, std::string> folder_of_sound(IndexAccess& access,
                                                                const FileKey& key);

// --- Tags ----------------------------------------------------------------------

// Runs `read(const TagIndex&)` over the tag tree and its links (names, paths,
// parents, children, the files of each tag) and gives back its answer (none
// when it returns nothing).
template <typename Read>
auto read_tag_tree(IndexAccess& access, Read&& read)
    -> Result<std::invoke_result_t<Read, const TagIndex&>, std::string> {
  auto tags = lock_internal(access.parts().tag_index);
  ORVANE_TRY(tags);
  if constexpr (std::is_void_v<std::invoke_result_t<Read, const TagIndex&>>) {
    std::forward<Read>(read)(static_cast<const TagIndex&>(**tags));
    return {};
  } else {
    return std::forward<Read>(read)(static_cast<const TagIndex&>(**tags));
  }
}

Result<bool, std::string> has_tag(IndexAccess& access, std::uint32_t tag_id);

// The rows linked to a tag or to any tag below it.
Result<RowSet, std::string> files_with_tag_deep(IndexAccess& access, std::uint32_t tag_id);

// How many files each tag is linked to directly, in the ids' order; 0 for a
// tag the index does not know.
Result<std::vector<std::uint64_t>, std::string> tagged_file_counts(
    IndexAccess& access, const std::vector<std::uint32_t>& tag_ids);

// The path of each known tag among `tag_ids`.
Result<std::map<std::uint32_t, std::string>, std::string> tag_paths(
    IndexAccess& access, const std::vector<std::uint32_t>& tag_ids);

}  // namespace orvane::search_index
