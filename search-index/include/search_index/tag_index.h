#pragma once
// The tag tree and which rows carry which tags, in memory. The catalogue stays
// the source of truth; every change to tags there is mirrored here. No lock of
// its own: it lives behind the index state's tag_index mutex.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "search_index/file_tags.h"
#include "search_index/row_set.h"

namespace orvane::search_index {

struct TagNode {
  std::uint32_t id = 0;
  std::string name;
  std::optional<std::uint32_t> parent_id;
  std::string path;  // names from the top-level ancestor down, "/"-joined
  std::optional<std::string> color;
  std::string mode = "inherit";
  std::vector<std::uint32_t> children;
  std::uint32_t sort_order = 0;
  bool flag = false;
};

class TagIndex {
 public:
  std::vector<std::uint32_t> root_tag_ids;
  std::unordered_map<std::uint32_t, TagNode> tags;
  std::unordered_map<std::string, std::uint32_t> path_to_id;
  FileTags file_to_tags;
  std::unordered_map<std::uint32_t, RowSet> tag_to_files;
  std::unordered_map<std::uint32_t, RowSet> subtree_cache;
  bool subtree_cache_stale = false;

  static TagIndex from_parts(std::unordered_map<std::uint32_t, TagNode> tags,
                             std::unordered_map<std::string, std::uint32_t> path_to_id,
                             std::vector<std::uint32_t> root_tag_ids,
                             std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> file_to_tags,
                             std::unordered_map<std::uint32_t, RowSet> tag_to_files);

  void insert_tag(TagNode node);
  void remove_tags(std::uint32_t tag_id);
  void rename_tag(std::uint32_t tag_id, std::string new_name);
  void refresh_paths(std::uint32_t tag_id);
  void set_file_tags(std::uint32_t row, std::vector<std::uint32_t> tag_ids);
  void set_file_tag(std::uint32_t row, std::uint32_t tag_id);
  void unset_file_tag(std::uint32_t row, std::uint32_t tag_id);
  void clear();
  void rebuild_subtree_cache();

  const TagNode* node(std::uint32_t tag_id) const;
  std::vector<std::uint32_t> tags_of_file(std::uint32_t row) const;
  RowSet files_with_tag(std::uint32_t tag_id) const;
  // The tag and all its descendants, depth first (last child first). Every walk
  // visits a tag once, so a damaged tree with a cycle still ends.
  std::vector<std::uint32_t> subtree_ids(std::uint32_t tag_id) const;
  RowSet subtree_files(std::uint32_t tag_id) const;
  RowSet files_with_tag_deep(std::uint32_t tag_id) const;
  // Ancestors (nearest first), then descendants; empty for an unknown tag.
  std::vector<std::uint32_t> lineage_ids(std::uint32_t tag_id) const;
  // The cached subtree set when the cache holds it (flag not consulted), else null.
  const RowSet* cached_subtree(std::uint32_t tag_id) const;
};

std::string child_tag_path(const TagNode* parent, std::string_view name);

}  // namespace orvane::search_index
