// In-place edits of ratings and tag links of the live index.
#include "search_index/patches.h"

#include <map>
#include <utility>

#include "search_index/format_index.h"
#include "search_index/tag_index.h"

namespace orvane::search_index {

namespace {

// Moves a row to `rating` in the column and the rating row sets.
void set_row_rating(ColumnStore& store, FormatIndex& formats, std::uint32_t row, std::uint8_t rating) {
  // Read before the column is overwritten, since it names the set the row must leave: going from 3
  // to 5, the row is taken out of by_rating[3] and put into by_rating[5].
  std::uint8_t previous = 0;
  if (row < store.rating.size()) {
    previous = store.rating[row];
    store.rating[row] = rating;
  }
  if (previous == rating) return;
  auto& by_rating = formats.by_rating;
  if (auto from = by_rating.find(previous); from != by_rating.end()) from->second.remove(row);
  by_rating[rating].add(row);
}

// Tests both lengths before reading, so a row number left over from a longer index gives false,
// not a read out of range.
bool row_holds(const ColumnStore& store, std::uint32_t row, const FileKey& key) {
  return row < store.library_id.size() && row < store.file_id.size() && store.library_id[row] == key.library_id &&
         store.file_id[row] == key.file_id;
}

// Keeps the order of the entries, so a position among the keys also indexes the entries, as
// patch_ratings needs.
template <typename Entry>
std::vector<FileKey> keys_of(const std::vector<Entry>& entries) {
  std::vector<FileKey> keys;
  keys.reserve(entries.size());
  for (const Entry& e : entries) keys.push_back(e.key);
  return keys;
}

}  // namespace

// Counts rows, not ratings: a sound listed twice takes its first rating and counts once, a row
// already at that rating still counts, and a sound without a row is passed over.
Result<std::size_t, std::string> patch_ratings(SearchIndexState& index, const std::vector<SoundRating>& ratings) {
  if (ratings.empty()) return std::size_t{0};
  auto access = index.edit();
  ORVANE_TRY(access);
  auto store = lock_internal(access->parts().column_store);
  ORVANE_TRY(store);
  // Both locks are held before the first write, so a failed lock can't leave the column and the
  // rating sets disagreeing.
  auto formats = lock_internal(access->parts().format_index);
  ORVANE_TRY(formats);
  // rows_for_keys names each row by the first entry of its sound.
  const RowsForKeys found = rows_for_keys(**store, keys_of(ratings));
  for (std::uint32_t row : found.rows) set_row_rating(**store, **formats, row, ratings[found.position_of_row.at(row)].rating);
  return static_cast<std::size_t>(found.rows.cardinality());
}

// Counts entries, where patch_ratings counts rows: a row listed twice counts twice. An entry whose
// row no longer holds its sound is skipped without an error.
Result<std::size_t, std::string> patch_ratings_at_rows(SearchIndexState& index, const std::vector<RowOfSound>& rows,
                                                       std::uint8_t rating) {
  if (rows.empty()) return std::size_t{0};
  auto access = index.edit();
  ORVANE_TRY(access);
  auto store = lock_internal(access->parts().column_store);
  ORVANE_TRY(store);
  auto formats = lock_internal(access->parts().format_index);
  ORVANE_TRY(formats);
  std::size_t patched = 0;
  for (const RowOfSound& r : rows) {
    // A rebuild between resolving the row and now may have moved the sound.
    if (!row_holds(**store, r.row, r.key)) continue;
    set_row_rating(**store, **formats, r.row, rating);
    ++patched;
  }
  return patched;
}

Result<std::size_t, std::string> patch_tag_links(SearchIndexState& index, const std::vector<SoundTagLink>& links) {
  if (links.empty()) return std::size_t{0};
  auto access = index.edit();
  ORVANE_TRY(access);
  auto store = lock_internal(access->parts().column_store);
  ORVANE_TRY(store);
  const std::vector<FileKey> keys = keys_of(links);
  const RowsForKeys found = rows_for_keys(**store, keys);
  // Each sound's row, whichever of its links named it first.
  std::map<std::pair<std::int32_t, std::int64_t>, std::uint32_t> row_of;
  // position_of_row gives one link per row, but a sound may have several links. With links for A,
  // B, A, the map lets the third find A's row too.
  for (std::uint32_t row : found.rows) {
    const FileKey& key = keys[found.position_of_row.at(row)];
    row_of.emplace(std::pair{key.library_id, key.file_id}, row);
  }
  auto tags = lock_internal(access->parts().tag_index);
  ORVANE_TRY(tags);
  std::size_t met = 0;
  // Links apply in list order, so the later of two for the same sound and tag decides. The count
  // includes links that changed nothing.
  for (const SoundTagLink& link : links) {
    auto row = row_of.find({link.key.library_id, link.key.file_id});
    if (row == row_of.end()) continue;
    if (link.attached) (*tags)->set_file_tag(row->second, link.tag_id);
    else (*tags)->unset_file_tag(row->second, link.tag_id);
    ++met;
  }
  // Deep-tag look-ups read the cache; leave it current for every tag.
  (*tags)->rebuild_subtree_cache();
  return met;
}

// Answers in the order of the keys, with nullopt for a sound that has no row. A rebuild may move
// the rows, so patch_ratings_at_rows tests them again.
Result<std::vector<std::optional<std::uint32_t>>, std::string> rows_of_sounds(IndexAccess& access,
                                                                              const std::vector<FileKey>& keys) {
  auto store = lock_internal(access.parts().column_store);
  ORVANE_TRY(store);
  const RowsForKeys found = rows_for_keys(**store, keys);
  std::vector<std::optional<std::uint32_t>> out(keys.size());
  // Where rows share a position the lowest wins, whatever order the map is walked in: rows 9 and 4
  // at position 0 give 4.
  for (const auto& [row, position] : found.position_of_row)
    if (!out[position] || row < *out[position]) out[position] = row;
  // A key given again names the row of its first occurrence.
  std::map<std::pair<std::int32_t, std::int64_t>, std::size_t> first;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    auto [it, fresh] = first.emplace(std::pair{keys[i].library_id, keys[i].file_id}, i);
    if (!fresh) out[i] = out[it->second];
  }
  return out;
}

Result<std::vector<std::uint32_t>, std::string> tag_lineage(IndexAccess& access, std::uint32_t tag_id) {
  auto tags = lock_internal(access.parts().tag_index);
  ORVANE_TRY(tags);
  return (*tags)->lineage_ids(tag_id);
}

}  // namespace orvane::search_index
