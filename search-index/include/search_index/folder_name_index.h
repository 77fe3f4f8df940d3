#pragma once
// A trigram index over the folders' relative paths; values are directory ids.
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "search_index/folder_store.h"
#include "search_index/row_set.h"
#include "search_index/scope_index.h"
#include "search_index/trigram_index.h"

namespace orvane::search_index {

// Folder id -> path as stored (not normalized), ascending by id. Paths built
// from a scope index share its pool instead of being copied.
class FolderPaths {
 public:
  using Entry = std::pair<std::uint32_t, FolderPath>;
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }
  // Null for an unknown id.
  const FolderPath* find(std::uint32_t id) const;
  // Throws std::out_of_range for an unknown id, like a map's at().
  FolderPath at(std::uint32_t id) const;
  // Sets the path of `id`, copied into a pool of this index.
  void set(std::uint32_t id, std::string_view path);
  // Appends paths held by `pool`, ids ascending past every id already here.
  void share(const std::shared_ptr<PathPool>& pool, std::vector<Entry> entries);
  friend bool operator==(const FolderPaths& a, const FolderPaths& b) {
    return a.entries_ == b.entries_;
  }

 private:
  std::vector<Entry> entries_;
  std::vector<std::shared_ptr<PathPool>> pools_;  // keep the texts alive
  std::shared_ptr<PathPool> own_;
};

struct FolderNameIndex {
  FolderPaths paths;
  std::unordered_map<Trigram, RowSet> trigrams;
};

FolderNameIndex build_folder_name_index(const ScopeIndex& scope);

}  // namespace orvane::search_index
