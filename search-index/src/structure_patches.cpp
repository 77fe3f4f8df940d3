// In-place edits of the tag tree, library names and folder-name index of the
// live index.
#include <utility>

#include "search_index/folder_name_index.h"
#include "search_index/patches.h"
#include "search_index/sorted_lists.h"
#include "search_index/text.h"
#include "search_index/text_cache.h"

namespace orvane::search_index {

// Only the tree itself is emptied. The links between rows and tags stay, so a tag that comes back
// under the same id keeps its files. The subtree cache is rebuilt at the end because each insert
// marks it stale.
Result<void, std::string> replace_tag_tree(SearchIndexState& index, std::vector<TagNode> nodes) {
  auto access = index.edit();
  ORVANE_TRY(access);
  auto tags = lock_internal(access->parts().tag_index);
  ORVANE_TRY(tags);
  (*tags)->tags.clear();
  (*tags)->root_tag_ids.clear();
  (*tags)->path_to_id.clear();
  // insert_tag links a node only to a parent that is already in the map, so parents belong before
  // their children in nodes; a child met first is listed at the top level.
  for (TagNode& node : nodes) (*tags)->insert_tag(std::move(node));
  (*tags)->rebuild_subtree_cache();
  return {};
}

Result<void, std::string> remove_tag(IndexAccess& access, std::uint32_t tag_id) {
  auto tags = lock_internal(access.parts().tag_index);
  ORVANE_TRY(tags);
  (*tags)->remove_tags(tag_id);
  return {};
}

// Works inside the caller's access. The subtree cache is left stale, and files_with_tag_deep then
// walks the tree.
Result<void, std::string> insert_new_tags(IndexAccess& access, const std::vector<NewTag>& made) {
  auto tags = lock_internal(access.parts().tag_index);
  ORVANE_TRY(tags);
  for (const NewTag& t : made) {
    TagNode node;
    node.id = t.id;
    node.name = t.name;
    node.parent_id = t.parent_id;
    // Looked up anew for each tag, so a tag made earlier in this list can be the parent of a later
    // one: after "drums", its child "kick" gets the path "drums/kick". An unknown parent leaves
    // the bare name as path.
    const TagNode* parent = t.parent_id ? (*tags)->node(*t.parent_id) : nullptr;
    node.path = parent != nullptr ? parent->path + "/" + t.name : t.name;
    (*tags)->insert_tag(std::move(node));
  }
  return {};
}

Result<void, std::string> rename_library(SearchIndexState& index, std::uint32_t library_id,
                                         const std::string& name) {
  auto access = index.edit();
  ORVANE_TRY(access);
  auto& parts = access->parts();
  auto store = lock_internal(parts.column_store);
  ORVANE_TRY(store);
  auto lists = lock_internal(parts.sorted_lists);
  ORVANE_TRY(lists);
  auto names = lock_internal(parts.library_names);
  ORVANE_TRY(names);
  (**names)[library_id] = normalize_text(name);
  // The rebuild takes the names map as input, so the normalized name has to be stored first.
  rebuild_library_lists(**lists, **store, parts.text_cache, **names);
  return {};
}

Result<void, std::string> clear_folder_names(SearchIndexState& index) {
  auto access = index.edit();
  ORVANE_TRY(access);
  auto folders = lock_internal(access->parts().folder_name_index);
  ORVANE_TRY(folders);
  **folders = FolderNameIndex{};
  return {};
}

Result<void, std::string> rebuild_folder_names(SearchIndexState& index) {
  auto access = index.edit();
  ORVANE_TRY(access);
  FolderNameIndex rebuilt;
  {
    // Built from the scope index and stored after it is released: the
    // folder-name index comes before the scope index in the lock order.
    auto scope = lock_internal(access->parts().scope_index);
    // Returning here leaves the live folder names as they were.
    ORVANE_TRY(scope);
    rebuilt = build_folder_name_index(**scope);
  }
  auto folders = lock_internal(access->parts().folder_name_index);
  ORVANE_TRY(folders);
  **folders = std::move(rebuilt);
  return {};
}

}  // namespace orvane::search_index
