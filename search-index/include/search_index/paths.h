#pragma once
// Display and lookup paths built from stored pieces: a row's full folder path,
// moving an absolute path onto a relocated root, and folder-tree listings.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "search_index/column_store.h"
#include "search_index/scope_index.h"
#include "search_index/sorted_lists.h"

namespace orvane::search_index {

// Library path + "/" + the row's folder path; either part alone when the other is
// missing; empty when neither is known. Backslashes are name characters on
// Linux and are kept.
std::string row_folder_path(std::uint32_t row, const ColumnStore& store, const ScopeIndex& scope,
                            const LibraryPaths& library_paths);

// A folder-name tree as built from a library's relative file paths.
struct FolderNameTree {
  std::uint32_t file_count = 0;
  std::map<std::string, FolderNameTree> children;  // byte order of names
};
FolderNameTree build_folder_name_tree(const std::vector<std::string>& relative_paths);

struct FolderTreeNode {
  std::string path;
  std::string name;
  std::vector<FolderTreeNode> children;
  std::uint32_t file_count = 0;
  std::uint32_t total_count = 0;
};
FolderTreeNode folder_tree_nodes(std::string name, std::string path, const FolderNameTree& node);

}  // namespace orvane::search_index
