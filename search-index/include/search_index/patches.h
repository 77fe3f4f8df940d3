#pragma once
// In-place edits of the live index after the catalogue changed: ratings and
// tag links of single sounds, the tag tree, library names and the folder-name
// index. Each takes the rebuild guard shared (an edit,
// so a build running meanwhile is not swapped in) and the parts it needs in
// the index's lock order; none of the index's locks reach the caller. A sound
// the index does not hold, or no longer holds at the row a caller resolved
// earlier, is passed over: the next rebuild reads it from the catalogue.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "search_index/column_store.h"
#include "search_index/state.h"
#include "search_index/tag_index.h"

namespace orvane::search_index {

struct SoundRating {
  FileKey key;
  std::uint8_t rating = 0;
};

// Each sound's rating column and its place in the rating row sets; the first
// entry of a sound decides. Answers how many sounds were found.
Result<std::size_t, std::string> patch_ratings(SearchIndexState& index, const std::vector<SoundRating>& ratings);

// A sound at the row a caller resolved while holding the rebuild lock.
struct RowOfSound {
  std::uint32_t row = 0;
  FileKey key;
};

// One rating for sounds at known rows; a row that no longer holds its sound
// is passed over. Answers how many rows were patched.
Result<std::size_t, std::string> patch_ratings_at_rows(SearchIndexState& index, const std::vector<RowOfSound>& rows,
                                                       std::uint8_t rating);

struct SoundTagLink {
  FileKey key;
  std::uint32_t tag_id = 0;
  bool attached = false;  // false: the link is taken off
};

// Sets or takes off each link, then brings the deep-tag cache up to date.
// Answers how many links met an indexed sound.
Result<std::size_t, std::string> patch_tag_links(SearchIndexState& index, const std::vector<SoundTagLink>& links);

// The lowest row of each key in the index the caller reads, or none when the
// index does not hold the sound; one entry per key, in the keys' order.
Result<std::vector<std::optional<std::uint32_t>>, std::string> rows_of_sounds(IndexAccess& access,
                                                                              const std::vector<FileKey>& keys);

// A tag's ancestors and descendants in the index the caller reads.
Result<std::vector<std::uint32_t>, std::string> tag_lineage(IndexAccess& access, std::uint32_t tag_id);

// The whole tag tree replaced by `nodes` (as the catalogue holds it), links
// kept, the deep-tag cache brought up to date.
Result<void, std::string> replace_tag_tree(SearchIndexState& index, std::vector<TagNode> nodes);

// A tag taken out of the index the caller edits, with its links; its children
// move up to its parent (or the top) and their paths follow.
Result<void, std::string> remove_tag(IndexAccess& access, std::uint32_t tag_id);

// A tag just made in the catalogue; its path is its parent's (as the index
// holds the parent) and its name.
struct NewTag {
  std::uint32_t id = 0;
  std::string name;
  std::optional<std::uint32_t> parent_id;
};
// Into the index the caller edits, in order, so a parent made in the same
// call is known to its children.
Result<void, std::string> insert_new_tags(IndexAccess& access, const std::vector<NewTag>& tags);

// A library's name as the index matches and sorts by it: the stored name and
// the lists ordered by library. Takes the column store, sorted lists and
// library names in that order.
Result<void, std::string> rename_library(SearchIndexState& index, std::uint32_t library_id, const std::string& name);

// The folder-name index emptied, or built again from the scope index.
Result<void, std::string> clear_folder_names(SearchIndexState& index);
Result<void, std::string> rebuild_folder_names(SearchIndexState& index);

// Takes every tag off sounds whose tag links the catalogue lost, without a
// rebuild; a sound the index does not hold is passed over. Answers how many
// rows lost their tags (every row of a sound held twice).
Result<std::uint32_t, std::string> clear_tag_links(SearchIndexState& index, const std::vector<FileKey>& keys);

}  // namespace orvane::search_index
