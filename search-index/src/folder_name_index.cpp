#include "search_index/folder_name_index.h"

#include <algorithm>

#include "postings.h"
#include "search_index/text.h"

namespace orvane::search_index {

FolderNameIndex build_folder_name_index(const ScopeIndex& scope) {
  FolderNameIndex out;
  std::vector<std::uint32_t> ids;
  ids.reserve(scope.nodes.size());
  for (const auto& [id, node] : scope.nodes) {
    if (!node.path.empty()) ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  out.paths.reserve(ids.size());
  for (std::uint32_t id : ids) out.paths.emplace(id, scope.nodes.at(id).path);
  out.trigrams = build_postings(ids, [&](std::size_t i, std::vector<Trigram>& grams) {
    grams = extract_trigrams(normalize_text(scope.nodes.at(ids[i]).path));
  });
  return out;
}

}  // namespace orvane::search_index
