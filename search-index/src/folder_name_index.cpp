#include "search_index/folder_name_index.h"

#include "search_index/text.h"

namespace orvane::search_index {

FolderNameIndex build_folder_name_index(const ScopeIndex& scope) {
  FolderNameIndex out;
  for (const auto& [id, node] : scope.nodes) {
    if (node.path.empty()) continue;
    for (Trigram t : extract_trigrams(normalize_text(node.path))) out.trigrams[t].add(id);
    out.paths[id] = node.path;
  }
  return out;
}

}  // namespace orvane::search_index
