// resolve_mcp_scope and its look-ups.
#include "domain_search/query_scope.h"

#include <limits>

#include "base/logging.h"
#include "base/result.h"
#include "domain_search/catalogue_db.h"
#include "domain_search/smart_members.h"

namespace orvane::domain::search {

using infra::database::Connection;
using infra::database::DbError;
namespace db = infra::database::db;

namespace {

// One statement "SELECT id FROM <table> WHERE uuid = ?1"; ids are used as 32-bit.
Result<std::optional<std::uint32_t>, std::string> id_by_uuid(infra::database::Db& database,
                                                             const char* sql, const std::string& uuid) {
  auto id = db::with_core(database, [&](Connection& c) -> Result<std::optional<std::uint32_t>, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare_cached(sql));
    ORVANE_TRY(stmt.bind(1, std::string_view(uuid)));
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    // An unknown uuid is a success with an empty optional, not an error; the callers let such an
    // item add nothing.
    if (!row) return std::optional<std::uint32_t>{};
    ORVANE_TRY_ASSIGN(auto v, stmt.get_i64(0));
    return std::optional<std::uint32_t>(static_cast<std::uint32_t>(v));
  });
  if (!id) return unexpected(id.error().display());
  return std::move(*id);
}

Result<std::vector<FileKey>, std::string> list_item_keys(infra::database::Db& database, std::uint32_t list_id) {
  auto keys = db::with_core(database, [&](Connection& c) -> Result<std::vector<FileKey>, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare_cached(
        "SELECT library_id, file_id FROM list_items WHERE list_id = ?1 ORDER BY position, added_at, file_id"));
    ORVANE_TRY(stmt.bind(1, static_cast<std::int64_t>(list_id)));
    std::vector<FileKey> out;
    for (;;) {
      ORVANE_TRY_ASSIGN(bool more, stmt.step());
      if (!more) break;
      ORVANE_TRY_ASSIGN(auto lib, stmt.get_i64(0));
      ORVANE_TRY_ASSIGN(auto file, stmt.get_i64(1));
      // Going through uint32 keeps the file id non-negative and within 32 bits, the width in which
      // ids are used here.
      out.push_back({static_cast<std::uint32_t>(lib), static_cast<std::int64_t>(static_cast<std::uint32_t>(file))});
    }
    return out;
  });
  if (!keys) return unexpected(keys.error().display());
  return std::move(*keys);
}

// One index look-up under a lease of its own: no lease is held across items or
// while the database or a smart rule is read.
template <typename F>
auto with_lease(SearchIndexPort& index, F&& f) -> decltype(f(std::declval<IndexReadLease&>())) {
  // The lease lives until f has returned, so f's result must not point into it. f must return a
  // Result with a string error, because a refused lease is reported through the same type.
  auto lease = index.read_lease();
  if (!lease) return unexpected(std::move(lease).error());
  return f(**lease);
}

// Rows of all collections below a folder, from the cache where possible. skip is set only when the
// folder is unknown, which lets the caller tell that from a folder whose union is empty.
Result<RowSet, std::string> collection_folder_rows(ScopeDeps& deps, const std::string& uuid, bool& skip) {
  auto folder = id_by_uuid(deps.db, "SELECT id FROM list_folders WHERE uuid = ?1", uuid);
  if (!folder) return unexpected(std::move(folder).error());
  if (!*folder) {
    skip = true;
    return RowSet{};
  }
  // Read before the union is computed. If the index changes meanwhile, the entry is filed under
  // the older generation, and a look-up with the newer one does not find it.
  const std::uint64_t generation = deps.index.generation();
  // The cache comes before the check for the callback, so a stored union is served even when
  // collection_union is not set.
  if (auto hit = deps.union_cache.get(**folder, generation, deps.data_epoch)) return hit->rows;
  if (!deps.collection_union) return unexpected(std::string("collection union not available"));
  auto computed = deps.collection_union(uuid);
  if (!computed) return unexpected(std::move(computed).error());
  auto entry = std::make_shared<UnionEntry>();
  entry->rows = computed->rows;
  entry->contributed_count = computed->included_collections;
  entry->skipped_smart_count = computed->skipped_smart;
  // A rule with relative days ages with the clock: never served from the cache.
  if (!computed->has_relative_days) deps.union_cache.insert(**folder, generation, deps.data_epoch, entry);
  // Returned as a copy, since the cache may now share the entry.
  return entry->rows;
}

}  // namespace

Result<std::optional<std::uint32_t>, std::string> library_id_by_uuid(infra::database::Db& database,
                                                                     const std::string& uuid) {
  return id_by_uuid(database, "SELECT id FROM libraries WHERE uuid = ?1", uuid);
}

// nullopt means the rule does not exist; a rule that matches no file gives an empty set instead.
Result<std::optional<RowSet>, std::string> evaluate_collection_scope(ScopeDeps& deps,
                                                                     const std::string& uuid) {
  SmartDeps smart{deps.db, deps.index, deps.catalogue, deps.now_ms};
  auto outcome = evaluate_smart_members(smart, uuid);
  ORVANE_TRY(outcome);
  if (outcome->kind == SmartOutcomeKind::NotFound) return std::optional<RowSet>{};
  return std::optional<RowSet>(std::move(outcome->rows));
}

// Unites the rows of all items, then removes libraries awaiting deletion. nullopt is returned only
// for an empty item list and means that no scope was given. An empty set means that a scope was
// given and nothing is in it, so callers must keep the two apart. The first failing look-up ends
// the whole call.
Result<std::optional<RowSet>, std::string> resolve_mcp_scope(ScopeDeps& deps,
                                                             const std::vector<QueryScope>& items) {
  using Kind = QueryScope::Kind;
  if (items.empty()) return std::optional<RowSet>{};
  RowSet rows;
  for (const QueryScope& item : items) {
    switch (item.kind) {
      case Kind::Library:
      case Kind::LibraryDir: {
        auto id = library_id_by_uuid(deps.db, item.uuid);
        if (!id) return unexpected(std::move(id).error());
        // An item whose uuid is unknown adds nothing and the others still count. If none is known,
        // the result is an empty set, not nullopt.
        if (!*id) break;
        if (item.kind == Kind::Library) {
          auto lib = with_lease(deps.index, [&](IndexReadLease& l) { return deps.index.library_rows(l, **id); });
          if (!lib) return unexpected(std::move(lib).error());
          rows |= *lib;
          break;
        }
        // The folder path is first turned into an id and the rows are read in a second step, each
        // under its own lease.
        auto dir = with_lease(deps.index, [&](IndexReadLease& l) {
          return deps.index.dir_id_for_path(l, **id, item.dir_path);
        });
        if (!dir) return unexpected(std::move(dir).error());
        // Unlike an unknown uuid, a folder path that the index lacks is logged, because the
        // library itself exists and the empty result would be hard to explain.
        if (!*dir) {
          logging::record(logging::Level::Warn, "orvane::mcp",
                          "範囲のサブフォルダが索引に無く空集合に畳みました",
                          {{"lib_id", std::to_string(**id)}, {"path", item.dir_path}});
          break;
        }
        auto deep = with_lease(deps.index, [&](IndexReadLease& l) { return deps.index.dir_rows_deep(l, **dir); });
        if (!deep) return unexpected(std::move(deep).error());
        rows |= *deep;
        break;
      }
      case Kind::Tag: {
        auto id = id_by_uuid(deps.db, "SELECT id FROM tags WHERE uuid = ?1", item.uuid);
        if (!id) return unexpected(std::move(id).error());
        if (!*id) break;
        auto tagged = with_lease(deps.index, [&](IndexReadLease& l) { return deps.index.files_with_tag_deep(l, **id); });
        if (!tagged) return unexpected(std::move(tagged).error());
        rows |= *tagged;
        break;
      }
      case Kind::Collection: {
        auto id = id_by_uuid(deps.db, "SELECT id FROM lists WHERE uuid = ?1", item.uuid);
        if (!id) return unexpected(std::move(id).error());
        if (!*id) break;
        auto keys = list_item_keys(deps.db, **id);
        if (!keys) return unexpected(std::move(keys).error());
        auto found = with_lease(deps.index, [&](IndexReadLease& l) { return deps.index.rows_for_keys(l, *keys); });
        if (!found) return unexpected(std::move(found).error());
        for (const auto& row : *found) {
          // A listed file without a row in the index comes back as an empty optional and is left
          // out.
          if (row) rows.add(*row);
        }
        break;
      }
      case Kind::SmartCollection: {
        auto smart = evaluate_collection_scope(deps, item.uuid);
        if (!smart) return unexpected(std::move(smart).error());
        // Empty when the rule was not found; the item then adds nothing, like any unknown uuid.
        if (*smart) rows |= **smart;
        break;
      }
      case Kind::OrganizingFolder: {
        auto libraries = organizing_folder_subtree(deps.db, item.uuid);
        if (!libraries) return unexpected(libraries.error().display());
        // Each library is read under its own lease. Rows already in the set do no harm, since a
        // union keeps them once.
        for (std::uint32_t id : *libraries) {
          auto lib = with_lease(deps.index, [&](IndexReadLease& l) { return deps.index.library_rows(l, id); });
          if (!lib) return unexpected(std::move(lib).error());
          rows |= *lib;
        }
        break;
      }
      case Kind::CollectionFolder: {
        bool skip = false;
        auto folder_rows = collection_folder_rows(deps, item.uuid, skip);
        if (!folder_rows) return unexpected(std::move(folder_rows).error());
        if (!skip) rows |= *folder_rows;
        break;
      }
    }
  }
  // Must come after all the unions, or a later item could bring removed rows back. If the items
  // give {1,2,3} and {3,4} and the library being deleted holds {3}, the result is {1,2,4}. The
  // callback is optional; without it nothing is taken away.
  if (deps.pending_deletions) {
    for (std::uint32_t id : deps.pending_deletions()) {
      auto lib = with_lease(deps.index, [&](IndexReadLease& l) { return deps.index.library_rows(l, id); });
      if (!lib) return unexpected(std::move(lib).error());
      rows -= *lib;
    }
  }
  return std::optional<RowSet>(std::move(rows));
}

}  // namespace orvane::domain::search
