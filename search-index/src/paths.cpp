/*
 * Joins a row's directory path to its library's path, so "/snd" and "kick/a" give "/snd/kick/a". A
 * half that can't be found is left out, and with neither the result is empty.
 */
#include "search_index/paths.h"

namespace orvane::search_index {

std::string row_folder_path(std::uint32_t row, const ColumnStore& store, const ScopeIndex& scope,
                            const LibraryPaths& library_paths) {
  std::string dir;
  if (row < store.dir_id.size()) {
    if (const DirNode* node = scope.dir_entry(static_cast<std::uint32_t>(store.dir_id[row]))) {
      dir = node->path;
    }
  }
  if (row < store.library_id.size()) {
    auto it = library_paths.find(static_cast<std::uint32_t>(store.library_id[row]));
    if (it != library_paths.end()) return dir.empty() ? it->second : it->second + "/" + dir;
  }
  return dir;
}

}  // namespace orvane::search_index
