/*
 * Resolves item keys to index rows by binary search inside runs of one library, or by a bulk
 * lookup when file ids do not strictly ascend within a run. Answers are matched by position, so a
 * repeated key gets the same row each time.
 */
#include "key_rows.h"

#include <algorithm>
#include <unordered_map>

namespace orvane::domain::organize {

std::vector<std::optional<std::uint32_t>> rows_of_keys(const search_index::ColumnStore& store,
                                                       const std::vector<ItemKey>& keys) {
  std::vector<std::optional<std::uint32_t>> out(keys.size());
  if (keys.empty() || store.row_count == 0) return out;
  struct Block {
    std::uint32_t begin, end;
  };
  std::unordered_map<std::int32_t, std::vector<Block>> blocks;
  bool ascending = true;
  std::uint32_t begin = 0;
  // Runs one step past the last row to close the final block; testing r == row_count first keeps
  // library_id[r] in bounds. Library ids 1, 1, 2 give blocks {0, 2} and {2, 3}, end exclusive.
  for (std::uint32_t r = 1; r <= store.row_count; ++r) {
    if (r == store.row_count || store.library_id[r] != store.library_id[begin]) {
      blocks[store.library_id[begin]].push_back({begin, r});
      begin = r;
    } else if (store.file_id[r] <= store.file_id[r - 1]) {
      ascending = false;
    }
  }
  if (!ascending) {
    // Not laid out as expected: look every row up instead.
    std::vector<search_index::FileKey> asked;
    asked.reserve(keys.size());
    for (const ItemKey& k : keys) asked.push_back({k.library_id, k.file_id});
    auto found = search_index::rows_for_keys(store, asked);
    std::unordered_map<ItemKey, std::uint32_t, ItemKeyHash> row_of;
    search_index::for_each_row(found.rows, [&](std::uint32_t row) {
      row_of[ItemKey{store.library_id[row], store.file_id[row]}] = row;
    });
    for (std::size_t i = 0; i < keys.size(); ++i) {
      auto it = row_of.find(keys[i]);
      if (it != row_of.end()) out[i] = it->second;
    }
    return out;
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    auto library = blocks.find(keys[i].library_id);
    if (library == blocks.end()) continue;
    // A library whose rows are not contiguous has several blocks, so they are tried in turn until
    // one holds the id.
    for (const Block& block : library->second) {
      auto first = store.file_id.begin() + block.begin;
      auto last = store.file_id.begin() + block.end;
      auto at = std::lower_bound(first, last, keys[i].file_id);
      if (at != last && *at == keys[i].file_id) {
        out[i] = static_cast<std::uint32_t>(at - store.file_id.begin());
        break;
      }
    }
  }
  return out;
}

}  // namespace orvane::domain::organize
