#include "search_index/paths.h"

namespace orvane::search_index {
namespace {

std::vector<std::string_view> components(std::string_view p) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while (pos <= p.size()) {
    auto next = p.find('/', pos);
    if (next == std::string_view::npos) next = p.size();
    if (next > pos) out.push_back(p.substr(pos, next - pos));
    pos = next + 1;
  }
  return out;
}

}  // namespace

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

FolderNameTree build_folder_name_tree(const std::vector<std::string>& relative_paths) {
  FolderNameTree root;
  for (const auto& p : relative_paths) {
    auto parts = components(p);
    if (parts.empty()) continue;
    FolderNameTree* node = &root;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) node = &node->children[std::string(parts[i])];
    ++node->file_count;
  }
  return root;
}

FolderTreeNode folder_tree_nodes(std::string name, std::string path, const FolderNameTree& node) {
  FolderTreeNode out;
  out.file_count = node.file_count;
  out.total_count = node.file_count;
  for (const auto& [child_name, child] : node.children) {
    std::string child_path = path.empty() ? child_name : path + "/" + child_name;
    out.children.push_back(folder_tree_nodes(child_name, std::move(child_path), child));
    out.total_count += out.children.back().total_count;
  }
  out.name = std::move(name);
  out.path = std::move(path);
  return out;
}

}  // namespace orvane::search_index
