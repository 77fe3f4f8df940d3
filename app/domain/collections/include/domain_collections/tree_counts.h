#pragma once
// Member counts of every collection, smart collection and collection folder
// in one pass over the search index, filling the folder union cache on the way.
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "domain_collections/collection_union.h"
#include "domain_search/union_cache.h"

namespace orvane::domain::collections {

struct SmartCount {
  std::uint32_t id = 0;
  std::uint64_t count = 0;
  bool broken = false;
  bool refs_broken = false;
  bool operator==(const SmartCount&) const = default;
};

struct FolderCount {
  std::uint32_t id = 0;
  std::uint64_t count = 0;
  std::uint32_t included_count = 0;
  std::uint32_t error_smart_count = 0;
  bool operator==(const FolderCount&) const = default;
};

struct CollectionCount {
  std::uint32_t id = 0;
  std::uint64_t count = 0;
  bool operator==(const CollectionCount&) const = default;
};

struct TreeCounts {
  std::vector<SmartCount> smart;
  std::vector<FolderCount> folders;
  std::vector<CollectionCount> collections;
  std::uint64_t generation = 0;
  std::uint64_t epoch = 0;
  // Collections and smart collections whose members the pass read.
  std::size_t lists_read = 0;
};

// Rows of libraries being deleted count nowhere. Folders in a cycle or under
// a missing parent get no record (logged). A failing smart rule is skipped.
// Errors: display texts of the database or index reads. Holds one index lease
// for the whole pass: the caller must not hold one on this thread.
[[nodiscard]] Result<TreeCounts, std::string> build_tree_counts(
    UnionDeps& deps, search::UnionCache& cache,
    const std::vector<std::uint32_t>& libraries_being_deleted, std::uint64_t epoch);

// The counts of these plain collections, smart collections and folders
// alone, as build_tree_counts gives them: what a change moves (a plain
// collection's members, what a smart rule reads) and the folders above what
// it moved. A folder's union is read from its own subtree; the folders'
// unions go into the cache as build_tree_counts puts them. A smart collection
// that is gone, or whose rule fails to evaluate, and a folder no root
// reaches, get no record. Same errors and lease.
[[nodiscard]] Result<TreeCounts, std::string> build_node_counts(
    UnionDeps& deps, search::UnionCache& cache, const std::vector<std::uint32_t>& collections,
    const std::vector<std::uint32_t>& smart, const std::vector<std::uint32_t>& folders,
    const std::vector<std::uint32_t>& libraries_being_deleted, std::uint64_t epoch);

}  // namespace orvane::domain::collections
