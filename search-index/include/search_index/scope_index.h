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

#include "search_index/folder_store.h"
#include "search_index/packed_rows.h"
#include "search_index/row_set.h"

namespace orvane::search_index {

struct DirNode {
  std::uint32_t id = 0;
  std::uint32_t library_id = 0;
  std::optional<std::uint32_t> parent;
  FolderPath path;  // relative to the library root, "/"-joined; "" for the root
  FolderPath name;
  IdList children;
  std::uint32_t direct_file_count = 0;
  std::uint32_t subtree_file_count = 0;
};

// The folders by id, in one array ascending by id (ids are dense when built,
// so most lookups are a direct index). Iterates as (id, node) pairs.
class DirTable {
 public:
  template <typename Node>
  class Iterator {
   public:
    explicit Iterator(Node* at) : at_(at) {}
    std::pair<const std::uint32_t, Node&> operator*() const { return {at_->id, *at_}; }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator==(const Iterator&) const = default;

   private:
    Node* at_;
  };

  std::size_t size() const { return nodes_.size(); }
  bool empty() const { return nodes_.empty(); }
  Iterator<DirNode> begin() { return Iterator<DirNode>(nodes_.data()); }
  Iterator<DirNode> end() { return Iterator<DirNode>(nodes_.data() + nodes_.size()); }
  Iterator<const DirNode> begin() const { return Iterator<const DirNode>(nodes_.data()); }
  Iterator<const DirNode> end() const { return Iterator<const DirNode>(nodes_.data() + nodes_.size()); }
  DirNode* find(std::uint32_t id);
  const DirNode* find(std::uint32_t id) const;
  // Throws std::out_of_range for an unknown id, like a map's at().
  DirNode& at(std::uint32_t id);
  const DirNode& at(std::uint32_t id) const;
  // Adds the node, or replaces the node of the same id.
  DirNode& put(DirNode node);
  // The nodes in id order, for dense passes.
  const std::vector<DirNode>& all() const { return nodes_; }
  std::vector<DirNode>& all() { return nodes_; }
  void shrink_to_fit() { nodes_.shrink_to_fit(); }

 private:
  std::vector<DirNode> nodes_;
};

// The rows directly in each folder. Built folders are kept as one packed
// array of rows grouped by folder; a folder's set taken for editing moves to
// a map.
class DirFiles {
 public:
  // From (folder, row) pairs in any order.
  static DirFiles from_pairs(std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs);
  std::size_t size() const { return ids_.size() - moved_ + edited_.size(); }
  bool contains(std::uint32_t dir_id) const;
  // The folder's rows; empty for an unknown folder.
  RowSet rows(std::uint32_t dir_id) const;
  // An editable set of the folder, made on first use.
  RowSet& operator[](std::uint32_t dir_id);
  // f(dir id, row) for every row of every folder.
  template <typename F>
  void for_each_row(F&& f) const;
  // f(dir id, rows) for every folder.
  template <typename F>
  void for_each_set(F&& f) const;

 private:
  std::ptrdiff_t position(std::uint32_t dir_id) const;
  // The rows of folder ids_[k] as a set.
  RowSet set_at(std::size_t k) const;
  std::vector<std::uint32_t> ids_;     // ascending
  std::vector<std::uint32_t> starts_;  // ids_.size() + 1 offsets into rows_
  PackedRows rows_;
  std::vector<bool> moved_out_;        // taken into edited_
  std::size_t moved_ = 0;
  std::unordered_map<std::uint32_t, RowSet> edited_;
};

template <typename F>
void DirFiles::for_each_row(F&& f) const {
  for (std::size_t i = 0; i < ids_.size(); ++i) {
    if (!moved_out_.empty() && moved_out_[i]) continue;
    for (std::uint32_t k = starts_[i]; k < starts_[i + 1]; ++k) f(ids_[i], rows_[k]);
  }
  // Not a structured binding: clang 14 cannot capture one in a lambda.
  for (const auto& entry : edited_) {
    const auto id = entry.first;
    search_index::for_each_row(entry.second, [&](std::uint32_t r) { f(id, r); });
  }
}

template <typename F>
void DirFiles::for_each_set(F&& f) const {
  for (std::size_t i = 0; i < ids_.size(); ++i) {
    if (!moved_out_.empty() && moved_out_[i]) continue;
    const RowSet set = set_at(i);
    f(ids_[i], set);
  }
  for (const auto& [id, set] : edited_) f(id, set);
}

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

struct ScopeRow;
struct BuiltScope;
BuiltScope build_scope_index(const std::vector<ScopeRow>& rows);

class ScopeIndex {
 public:
  DirTable nodes;
  std::unordered_map<std::uint32_t, std::uint32_t> library_roots;
  DirFiles dir_files;
  std::unordered_map<std::uint32_t, RowSet> library_files_map;
  std::unordered_map<std::uint32_t, RowSet> subtree_cache;
  bool stale = false;

  // Adds a folder (or replaces the one of its id) with its texts copied into
  // the pool, as stored: no parent link is made and the path lookup is not
  // updated. For loading; finish with from_parts.
  DirNode& put_dir(std::uint32_t id, std::string_view path, std::string_view name,
                   std::optional<std::uint32_t> parent, std::uint32_t library_id,
                   IdList children, std::uint32_t direct_file_count,
                   std::uint32_t subtree_file_count);
  // Assembles a loaded index: path lookup rebuilt, empty cache, stale set.
  static ScopeIndex from_parts(ScopeIndex folders,
                               std::unordered_map<std::uint32_t, std::uint32_t> roots,
                               DirFiles dir_files,
                               std::unordered_map<std::uint32_t, RowSet> library_files);

  // Adds a folder under its parent (or as its library's root).
  void insert_dir(std::uint32_t id, std::string_view path, std::string_view name,
                  std::optional<std::uint32_t> parent, std::uint32_t library_id);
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
  // The pool holding the folder texts, shared with the folder-name index.
  const std::shared_ptr<PathPool>& pool() const { return pool_; }

 private:
  friend BuiltScope build_scope_index(const std::vector<ScopeRow>& rows);
  void add_to_lookup(std::uint32_t id, std::uint32_t library_id, std::string_view path);
  void rebuild_lookup();
  std::shared_ptr<PathPool> pool_ = std::make_shared<PathPool>();
  // Open addressing over folder ids + 1 (0 is a free slot), keyed by
  // (library, path) of the node itself, so each path is stored once.
  std::vector<std::uint32_t> lookup_;
  std::size_t lookup_used_ = 0;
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
  std::vector<std::uint32_t> dir_of_row;  // by row; ScopeLayout::kNone for rows not given
};

// Builds the tree from files in row order; ids count from 0 in order of first meeting.
BuiltScope build_scope_index(const std::vector<ScopeRow>& rows);

}  // namespace orvane::search_index
