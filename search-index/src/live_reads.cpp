// Reads of the live index under the parts' own locks, for code outside it.
#include "search_index/live_reads.h"

#include <algorithm>

#include "search_index/trigram_index.h"

namespace orvane::search_index {
namespace {

using detail::column_at;

// Both columns are checked, so a row past the end of either gives no key instead of a read out of
// bounds.
std::optional<FileKey> sound_at(const ColumnStore& store, std::uint32_t row) {
  if (row >= store.library_id.size() || row >= store.file_id.size()) return std::nullopt;
  return FileKey{store.library_id[row], store.file_id[row]};
}

// The lowest row of each key, one entry per key; a repeated key names the row
// of its first occurrence.
std::vector<std::optional<std::uint32_t>> lowest_rows(const ColumnStore& store,
                                                      const std::vector<FileKey>& keys) {
  // position_of_row leads from a row to the place of its key in `keys`. Several rows may lead to
  // one key, so the loop keeps the smallest, whatever order they come in.
  const RowsForKeys found = rows_for_keys(store, keys);
  std::vector<std::optional<std::uint32_t>> out(keys.size());
  for (const auto& [row, position] : found.position_of_row)
    if (!out[position] || row < *out[position]) out[position] = row;
  std::map<std::pair<std::int32_t, std::int64_t>, std::size_t> first;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // emplace leaves an existing entry alone, so for a repeated key it->second is the earlier
    // place, whose answer is already final. With keys {A, B, A} and A at rows 7 and 4, out[0]
    // becomes 4 and out[2] copies it; a key without a row stays empty.
    auto [it, fresh] = first.emplace(std::pair{keys[i].library_id, keys[i].file_id}, i);
    if (!fresh) out[i] = out[it->second];
  }
  return out;
}

}  // namespace

Result<RowSet, std::string> every_indexed_row(IndexAccess& access) {
  return access.parts().trigram_index.all_rows;
}

Result<RowsForKeys, std::string> find_rows_of_sounds(IndexAccess& access,
                                                     const std::vector<FileKey>& keys) {
  auto store = lock_internal(access.parts().column_store);
  ORVANE_TRY(store);
  return rows_for_keys(**store, keys);
}

Result<std::vector<std::optional<FileKey>>, std::string> sounds_at_rows(
    IndexAccess& access, std::span<const std::uint32_t> rows) {
  auto store = lock_internal(access.parts().column_store);
  ORVANE_TRY(store);
  std::vector<std::optional<FileKey>> out;
  out.reserve(rows.size());
  // A row out of range still takes its slot, as an empty one, so out[i] answers rows[i].
  for (std::uint32_t row : rows) out.push_back(sound_at(**store, row));
  return out;
}

// A null `libraries` means no filter, while an empty set lets nothing through. Rows without a key
// are left out, so the result can be shorter than `rows`; each entry therefore carries its own row
// number.
Result<std::vector<std::pair<std::uint32_t, FileKey>>, std::string> sounds_of_row_set(
    IndexAccess& access, const RowSet& rows, const std::unordered_set<std::uint32_t>* libraries) {
  auto store = lock_internal(access.parts().column_store);
  ORVANE_TRY(store);
  const ColumnStore& columns = **store;
  std::vector<std::pair<std::uint32_t, FileKey>> out;
  // With a filter the cardinality is only an upper bound, so space is set aside just for the
  // unfiltered case.
  if (libraries == nullptr) out.reserve(rows.cardinality());
  for_each_row(rows, [&](std::uint32_t row) {
    auto key = sound_at(columns, row);
    if (!key) return;
    // The column holds signed ids and the set unsigned ones; the cast makes them comparable, and a
    // negative id turns into a very large number, -1 into 4294967295.
    if (libraries != nullptr && !libraries->contains(static_cast<std::uint32_t>(key->library_id)))
      return;
    out.emplace_back(row, *key);
  });
  return out;
}

Result<RowSet, std::string> rows_whose_library_is(IndexAccess& access,
                                                  const std::vector<std::int32_t>& library_ids) {
  RowSet out;
  // No libraries means no rows, answered before the lock is taken.
  if (library_ids.empty()) return out;
  auto store = lock_internal(access.parts().column_store);
  ORVANE_TRY(store);
  const std::unordered_set<std::int32_t> wanted(library_ids.begin(), library_ids.end());
  const auto& libraries = (*store)->library_id;
  // This passes over the whole library column, so its cost follows the number of rows in the
  // store, not the number that match.
  for (std::uint32_t row = 0; row < libraries.size(); ++row)
    if (wanted.contains(libraries[row])) out.add(row);
  return out;
}

Result<std::vector<std::optional<IndexedSound>>, std::string> indexed_sounds(
    IndexAccess& access, const std::vector<FileKey>& keys) {
  auto store = lock_internal(access.parts().column_store);
  ORVANE_TRY(store);
  // Both locks are held together from here to the return, so a row found in the column store is
  // looked up in the tag index with neither part released in between. Code that holds both at once
  // should take them in this same order, or two threads could wait for each other.
  auto tags = lock_internal(access.parts().tag_index);
  ORVANE_TRY(tags);
  const auto rows = lowest_rows(**store, keys);
  std::vector<std::optional<IndexedSound>> out(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!rows[i]) continue;
    const std::uint32_t row = *rows[i];
    // A missing rating becomes 0 and cannot be told from a stored 0; columns_at_rows hands on what
    // column_at gives instead.
    out[i] =
        IndexedSound{row, column_at((*store)->rating, row).value_or(0), (*tags)->tags_of_file(row)};
  }
  return out;
}

Result<std::vector<RowColumns>, std::string> columns_at_rows(IndexAccess& access,
                                                             std::span<const std::uint32_t> rows) {
  auto store = lock_internal(access.parts().column_store);
  ORVANE_TRY(store);
  const ColumnStore& columns = **store;
  std::vector<RowColumns> out;
  out.reserve(rows.size());
  for (std::uint32_t row : rows)
    out.push_back({column_at(columns.duration_ms, row), column_at(columns.rating, row),
                   column_at(columns.sample_rate, row), column_at(columns.channels, row)});
  return out;
}

Result<RowSet, std::string> rows_by_length_and_rating(IndexAccess& access, const RowSet& rows,
                                                      const LengthAndRating& wanted) {
  auto store = lock_internal(access.parts().column_store);
  ORVANE_TRY(store);
  const ColumnStore& columns = **store;
  RowSet kept;
  for_each_row(rows, [&](std::uint32_t row) {
    // A row without a length counts as 0 ms, so it drops out as soon as shortest_ms is above 0.
    // Both bounds are inclusive: with 500 to 2000, lengths 500 and 2000 stay and 499 goes.
    const std::uint32_t length = column_at(columns.duration_ms, row).value_or(0);
    if (length < wanted.shortest_ms || length > wanted.longest_ms) return;
    if (wanted.by_rating) {
      const std::uint8_t rating = column_at(columns.rating, row).value_or(0);
      // A non-empty list of ratings decides alone and min_rating is ignored. With ratings {2, 5}
      // and min_rating 3, a 2 is kept and a 4 dropped; with an empty list, 3 and up are kept. A
      // missing rating is tested as 0.
      if (!wanted.ratings.empty()) {
        if (std::find(wanted.ratings.begin(), wanted.ratings.end(), rating) == wanted.ratings.end())
          return;
      } else if (rating < wanted.min_rating) {
        return;
      }
    }
    kept.add(row);
  });
  return kept;
}

Result<void, std::string> read_format_facets(IndexAccess& access,
                                             const std::function<void(const FormatIndex&)>& read) {
  auto formats = lock_internal(access.parts().format_index);
  ORVANE_TRY(formats);
  // The callback runs while the format index is locked, so it should be brief and keep no
  // reference to the index after it returns. It is not called when the lock fails.
  read(**formats);
  return {};
}

Result<RowSet, std::string> library_files(IndexAccess& access, std::uint32_t library_id) {
  auto scope = lock_internal(access.parts().scope_index);
  ORVANE_TRY(scope);
  return (*scope)->library_files(library_id);
}

Result<std::unordered_map<std::uint32_t, std::uint64_t>, std::string> library_file_counts(IndexAccess& access) {
  auto scope = lock_internal(access.parts().scope_index);
  ORVANE_TRY(scope);
  std::unordered_map<std::uint32_t, std::uint64_t> out;
  // Only libraries present in the map get an entry; a caller has to read a missing id as having no
  // files here.
  for (const auto& [library, rows] : (*scope)->library_files_map) out.emplace(library, rows.cardinality());
  return out;
}

Result<RowSet, std::string> files_of_libraries(IndexAccess& access,
                                               const std::vector<std::uint32_t>& library_ids) {
  auto scope = lock_internal(access.parts().scope_index);
  ORVANE_TRY(scope);
  RowSet rows;
  const auto& files = (*scope)->library_files_map;
  // Ids without an entry add nothing and a repeated id changes nothing, since the sets are united:
  // {1, 1, 9} with no library 9 gives the rows of library 1.
  for (std::uint32_t id : library_ids)
    if (auto it = files.find(id); it != files.end()) rows |= it->second;
  return rows;
}

Result<std::optional<std::uint32_t>, std::string> dir_id_for_path(IndexAccess& access,
                                                                  std::uint32_t library_id,
                                                                  const std::string& path) {
  auto scope = lock_internal(access.parts().scope_index);
  ORVANE_TRY(scope);
  return (*scope)->dir_id_for_path(library_id, path);
}

Result<std::optional<DirLocation>, std::string> dir_location(IndexAccess& access,
                                                             std::uint32_t dir_id) {
  auto scope = lock_internal(access.parts().scope_index);
  ORVANE_TRY(scope);
  const DirNode* node = (*scope)->dir_entry(dir_id);
  // An unknown folder is a success holding no value, which keeps it apart from the error of a
  // failed lock.
  if (node == nullptr) return std::optional<DirLocation>{};
  // The node belongs to the index, so its path is copied into a string of its own while the lock
  // is still held.
  return std::optional<DirLocation>(DirLocation{node->library_id, std::string(node->path)});
}

Result<RowSet, std::string> files_under_dir(IndexAccess& access, std::uint32_t dir_id) {
  auto scope = lock_internal(access.parts().scope_index);
  ORVANE_TRY(scope);
  return (*scope)->subtree_files(dir_id);
}

Result<std::optional<SoundFolder>, std::string> folder_of_sound(IndexAccess& access,
                                                                const FileKey& key) {
  auto store = lock_internal(access.parts().column_store);
  ORVANE_TRY(store);
  const RowsForKeys found = rows_for_keys(**store, {key});
  // There are two kinds of "no folder": an empty result means the sound has no row, while a
  // SoundFolder whose dir_id was left unset means it has a row but no folder.
  if (found.rows.isEmpty()) return std::optional<SoundFolder>{};
  SoundFolder out;
  // When a key has several rows the lowest one answers, the same choice lowest_rows makes for
  // indexed_sounds.
  const auto dir = column_at((*store)->dir_id, found.rows.minimum());
  // A negative stored id counts as no folder; it must be ruled out before the cast, which would
  // turn it into a large id that looks valid.
  if (dir && *dir >= 0) out.dir_id = static_cast<std::uint32_t>(*dir);
  return std::optional<SoundFolder>(out);
}

Result<bool, std::string> has_tag(IndexAccess& access, std::uint32_t tag_id) {
  auto tags = lock_internal(access.parts().tag_index);
  ORVANE_TRY(tags);
  return (*tags)->node(tag_id) != nullptr;
}

Result<RowSet, std::string> files_with_tag_deep(IndexAccess& access, std::uint32_t tag_id) {
  auto tags = lock_internal(access.parts().tag_index);
  ORVANE_TRY(tags);
  return (*tags)->files_with_tag_deep(tag_id);
}

Result<std::vector<std::uint64_t>, std::string> tagged_file_counts(
    IndexAccess& access, const std::vector<std::uint32_t>& tag_ids) {
  auto tags = lock_internal(access.parts().tag_index);
  ORVANE_TRY(tags);
  std::vector<std::uint64_t> out;
  out.reserve(tag_ids.size());
  for (std::uint32_t id : tag_ids)
    out.push_back((*tags)->node(id) ? (*tags)->files_with_tag(id).cardinality() : 0);
  return out;
}

Result<std::map<std::uint32_t, std::string>, std::string> tag_paths(
    IndexAccess& access, const std::vector<std::uint32_t>& tag_ids) {
  auto tags = lock_internal(access.parts().tag_index);
  ORVANE_TRY(tags);
  std::map<std::uint32_t, std::string> out;
  for (std::uint32_t id : tag_ids)
    if (const TagNode* node = (*tags)->node(id)) out[node->id] = node->path;
  return out;
}

}  // namespace orvane::search_index
