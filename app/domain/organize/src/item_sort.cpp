/*
 * Orders item keys by an index field, and translates item sort keys into the index's own sort
 * fields. The keys are first resolved to row numbers, the index sorts those rows, and a map from
 * row to input position leads back to the caller's keys. Keys that have no row, and repeats of an
 * earlier key, follow the sorted ones in their incoming order.
 */
#include "domain_organize/item_sort.h"

#include <unordered_map>

#include "key_rows.h"
#include "search_index/column_store.h"

namespace orvane::domain::organize {

// Random has no column behind it and yields nullopt, so a caller must test the result before
// passing it to keys_by_field.
std::optional<search_index::SortField> index_field(ItemSortKey key) {
  using F = search_index::SortField;
  switch (key) {
    case ItemSortKey::FileName: return F::Filename;
    case ItemSortKey::Title: return F::Title;
    case ItemSortKey::Artist: return F::Artist;
    case ItemSortKey::Duration: return F::Duration;
    case ItemSortKey::FileSize: return F::FileSize;
    case ItemSortKey::ModifiedAt: return F::ModifiedAt;
    case ItemSortKey::SampleRate: return F::SampleRate;
    case ItemSortKey::Format: return F::Format;
    case ItemSortKey::BitRate: return F::BitRate;
    case ItemSortKey::Channels: return F::Channels;
    case ItemSortKey::BitDepth: return F::BitDepth;
    case ItemSortKey::Library: return F::Library;
    case ItemSortKey::HasLoop: return F::HasLoop;
    case ItemSortKey::Description: return F::Description;
    case ItemSortKey::Genre: return F::Genre;
    case ItemSortKey::Ucs: return F::Ucs;
    case ItemSortKey::Rating: return F::Rating;
    case ItemSortKey::Folder: return F::Folder;
    case ItemSortKey::Random: return std::nullopt;
  }
  return std::nullopt;
}

Result<std::vector<mutation::ItemKey>, std::string> keys_by_field(search_index::IndexAccess& access,
                                                                  const std::vector<ItemKey>& keys,
                                                                  search_index::SortField field, bool descending) {
  auto locked = search_index::LockedView::lock(access.parts(), search_index::FieldMask{});
  ORVANE_TRY(locked);
  // One view serves both the lookup and the sort, because a row number only has meaning against
  // the store it was found in.
  search_index::IndexView& view = locked->view();
  const auto found = rows_of_keys(view.column_store, keys);
  std::vector<std::uint32_t> rows;
  std::unordered_map<std::uint32_t, std::size_t> position_of_row;
  for (std::size_t i = 0; i < found.size(); ++i) {
    // The first key to claim a row wins. Keys A, B, A on rows 7, 3, 7 give rows {7, 3}; the last A
    // stays unplaced and is appended below.
    if (found[i] && position_of_row.emplace(*found[i], i).second) rows.push_back(*found[i]);
  }
  search_index::sort_rows_by_field(view, rows, descending, field);
  std::vector<mutation::ItemKey> out;
  std::vector<bool> placed(keys.size(), false);
  for (std::uint32_t row : rows) {
    const std::size_t at = position_of_row.at(row);
    placed[at] = true;
    out.emplace_back(static_cast<std::uint32_t>(keys[at].library_id), keys[at].file_id);
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!placed[i]) {
      out.emplace_back(static_cast<std::uint32_t>(keys[i].library_id), keys[i].file_id);
    }
  }
  return out;
}

}  // namespace orvane::domain::organize
