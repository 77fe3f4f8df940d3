// Folder lookup in the scope index: the exact path first, then the same folder
// written in another letter case or normalisation form.
#include "scan/scope_folders.h"

#include "base/unicode.h"
#include "search_index/state.h"

namespace orvane::infra::scan {

std::optional<std::string> find_scope_folder(const search_index::ScopeIndex& index,
                                             std::uint32_t library_id,
                                             std::string_view relative_path) {
  if (index.dir_id_for_path(library_id, relative_path)) return std::string(relative_path);
  const std::string wanted = to_lower(to_nfc(relative_path));
  // The lowest id among equal folders, so that the answer never depends on map order.
  const search_index::DirNode* best = nullptr;
  for (const auto& [id, node] : index.nodes) {
    if (node.library_id != library_id) continue;
    if (best && best->id < id) continue;
    if (to_lower(to_nfc(node.path)) == wanted) best = &node;
  }
  if (!best) return std::nullopt;
  return best->path;
}

Result<std::optional<std::string>, std::string> ScopeIndexFolders::find_folder(
    std::uint32_t library_id, std::string_view relative_path) {
  auto guard = search_index::lock_internal(index_);
  if (!guard) return unexpected(guard.error());
  return find_scope_folder(**guard, library_id, relative_path);
}

}  // namespace orvane::infra::scan
