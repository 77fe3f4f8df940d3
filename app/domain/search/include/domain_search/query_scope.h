#pragma once
// Scopes of MCP tools and the command line: nodes of the library, tag and
// collection trees turned into one set of index rows (the union of every item,
// minus libraries being deleted).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "domain_search/catalogue_port.h"
#include "domain_search/index_port.h"
#include "domain_search/smart_evaluation.h"
#include "domain_search/union_cache.h"

namespace orvane::domain::search {

struct QueryScope {
  enum class Kind : std::uint8_t {
    Library,
    LibraryDir,
    Tag,
    Collection,
    SmartCollection,
    OrganizingFolder,
    CollectionFolder,
  };
  Kind kind = Kind::Library;
  std::string uuid;
  std::string dir_path;  // LibraryDir only, exactly as the scope index stores it
};

// What the collections model computes for a collection folder's subtree.
struct CollectionUnion {
  RowSet rows;
  std::uint32_t included_collections = 0;
  std::uint32_t skipped_smart = 0;
  bool has_relative_days = false;  // some smart rule in it ages with the clock
};
using CollectionUnionSource =
    std::function<Result<CollectionUnion, std::string>(const std::string& folder_uuid)>;

struct ScopeDeps {
  infra::database::Db& db;
  SearchIndexPort& index;
  CataloguePort& catalogue;
  UnionCache& union_cache;
  CollectionUnionSource collection_union;  // the collections model's union
  std::function<std::vector<std::uint32_t>()> pending_deletions;
  std::uint64_t data_epoch = 0;  // read when the caller fetched its states
  std::function<std::int64_t()> now_ms;
};

// Nothing: unrestricted (only for an empty list). Errors: the display text.
Result<std::optional<RowSet>, std::string> resolve_mcp_scope(ScopeDeps& deps,
                                                             const std::vector<QueryScope>& items);

Result<std::optional<std::uint32_t>, std::string> library_id_by_uuid(infra::database::Db& db,
                                                                     const std::string& uuid);

// A smart collection's rule evaluated to rows: nothing when there is no such
// smart collection (or its rule is null), empty rows when the rule is broken
// or names something that no longer exists.
Result<std::optional<RowSet>, std::string> evaluate_collection_scope(ScopeDeps& deps,
                                                                     const std::string& uuid);

}  // namespace orvane::domain::search
