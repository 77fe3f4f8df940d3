#pragma once
// The folder tree of every library, built from the indexed files' relative
// paths: one node per folder, the rows directly in each folder, the rows of each
// library and a cache of subtree rows.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "search_index/row_set.h"

namespace orvane::search_index {

struct DirNode {
  std::uint32_t id = 0;
  std::string path;  // relative to the library root, "/"-joined; "" for the root
  std::string name;
  std::optional<std::uint32_t> parent;
  std::uint32_t library_id = 0;
  std::vector<std::uint32_t> children;
  std::uint32_t direct_file_count = 0;
  std::uint32_t subtree_file_count = 0;
};

struct PathKey {
  std::uint32_t library_id;
  std::string path;
  bool operator==(const PathKey&) const = default;
};
struct PathKeyHash {
  std::size_t operator()(const PathKey& k) const {
    return std::hash<std::string>()(k.path) * 31 + k.library_id;
  }
};

// The folder tree in dense form for counting many folders at once: each
// folder a slot, the slots in post-order (children before their parents), and
// every row's folder slot.
struct ScopeLayout {
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  std::vector<std::uint32_t> dir_id;       // slot -> folder id, ascending
  std::vector<std::uint32_t> parent;       // slot -> parent slot, or kNone
  std::vector<std::uint32_t> post_order;   // every slot, children before parents
  std::vector<std::uint32_t> row_slot;     // row -> slot of its folder, or kNone
};

class ScopeIndex {
 public:
  std::unordered_map<std::uint32_t, DirNode> nodes;
  std::unordered_map<PathKey, std::uint32_t, PathKeyHash> path_lookup;
  std::unordered_map<std::uint32_t, std::uint32_t> library_roots;
  std::unordered_map<std::uint32_t, RowSet> dir_files;
  std::unordered_map<std::uint32_t, RowSet> library_files_map;
  std::unordered_map<std::uint32_t, RowSet> subtree_cache;
  bool stale = false;

  // Assembles a loaded index: path lookup rebuilt, empty cache, stale set.
  static ScopeIndex from_parts(std::unordered_map<std::uint32_t, DirNode> nodes,
                               std::unordered_map<std::uint32_t, std::uint32_t> roots,
                               std::unordered_map<std::uint32_t, RowSet> dir_files,
                               std::unordered_map<std::uint32_t, RowSet> library_files);

  void insert_dir(DirNode node);
  std::optional<std::uint32_t> dir_id_for_path(std::uint32_t library_id,
                                               std::string_view path) const;
  const DirNode* dir_entry(std::uint32_t dir_id) const;
  std::vector<std::uint32_t> dir_ids() const;
  RowSet library_files(std::uint32_t library_id) const;
  // Rows of the folder and everything below it; fills the cache (exclusive use).
  RowSet subtree_files(std::uint32_t dir_id);
  // The same without the cache; `visited` guards against cycles in damaged data.
  RowSet subtree_files_uncached(std::uint32_t dir_id,
                                std::unordered_set<std::uint32_t>& visited) const;
  // A cached subtree set (computed and stored when missing); resets a stale cache first.
  const RowSet& cached_subtree(std::uint32_t dir_id);
  void reset_cache_if_stale();
  // The dense layout, made on first use after a change (exclusive use); null
  // when the tree is damaged (a cycle, a folder listed under two parents, a
  // row in two folders), where only the subtree walks give exact sets.
  const ScopeLayout* layout();

 private:
  std::shared_ptr<const ScopeLayout> layout_;
  bool layout_checked_ = false;
};

struct ScopeRow {
  std::string relative_path;
  std::uint32_t row = 0;
  std::uint32_t library_id = 0;
};

struct BuiltScope {
  ScopeIndex index;
  std::unordered_map<std::uint32_t, std::uint32_t> dir_of_row;
};

// Builds the tree from files in row order; ids count from 0 in order of first meeting.
BuiltScope build_scope_index(const std::vector<ScopeRow>& rows);

}  // namespace orvane::search_index
