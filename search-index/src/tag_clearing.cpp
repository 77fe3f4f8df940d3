// Every tag of single sounds taken off in the live index.
#include "search_index/patches.h"

#include "search_index/tag_index.h"

namespace orvane::search_index {

Result<std::uint32_t, std::string> clear_tag_links(SearchIndexState& index, const std::vector<FileKey>& keys) {
  if (keys.empty()) return std::uint32_t{0};
  auto access = index.edit();
  ORVANE_TRY(access);
  auto store = lock_internal(access->parts().column_store);
  ORVANE_TRY(store);
  const RowsForKeys found = rows_for_keys(**store, keys);
  auto tags = lock_internal(access->parts().tag_index);
  ORVANE_TRY(tags);
  // Counts the rows found for the keys, including rows that had no tags, not the links removed.
  std::uint32_t cleared = 0;
  for (std::uint32_t row : found.rows) {
    (*tags)->set_file_tags(row, {});
    ++cleared;
  }
  // Each set_file_tags marks the cache stale, so one rebuild after the loop serves all rows; with
  // no row found the cache is left alone.
  if (cleared > 0) (*tags)->rebuild_subtree_cache();
  return cleared;
}

}  // namespace orvane::search_index
