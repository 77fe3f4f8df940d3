/*
 * Works out which libraries a tool's scope can touch and reports the ones that cannot be read.
 * scope_reach starts from an empty reach and only widens it: by the active set when the scope is
 * whole, by the optional collection, then by each node. unavailable_reach passes that reach to
 * libraries_out_of_reach and words each hit as a warning with its detail. Collections take two
 * paths, since a smart one is judged by its rule and a plain one by the libraries its items sit
 * in.
 */
#include "unavailable_scope.h"

#include <set>

#include "database/libraries.h"
#include "domain_search/catalogue_db.h"

namespace orvane::mcp_tools {

namespace {

namespace dbs = infra::database;
using domain::search::LibraryReach;
using Kind = domain::search::QueryScope::Kind;

// The libraries holding members of the plain collection with this uuid or id.
std::set<std::uint32_t> member_libraries(dbs::Db& db, const char* where, const std::string& uuid, std::int64_t id) {
  // Filled inside the callback and returned whatever the query's outcome: an unknown or empty
  // collection gives an empty set.
  std::set<std::uint32_t> out;
  (void)dbs::db::with_core(db, [&](dbs::Connection& c) -> Result<void, dbs::DbError> {
    // `where` is pasted into the SQL, so it must be a fixed condition holding the single parameter
    // ?1; only the value is bound.
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare(std::string("SELECT DISTINCT i.library_id FROM list_items i JOIN lists l ON l.id = "
                                                       "i.list_id WHERE ") + where));
    // An empty uuid means the id is bound, so the caller's condition has to match: "l.id = ?1"
    // goes with an id.
    if (uuid.empty()) ORVANE_TRY(stmt.bind(1, id));
    else ORVANE_TRY(stmt.bind(1, std::string_view(uuid)));
    for (;;) {
      ORVANE_TRY_ASSIGN(bool row, stmt.step());
      if (!row) break;
      ORVANE_TRY_ASSIGN(auto library, stmt.get_i64(0));
      out.insert(static_cast<std::uint32_t>(library));
    }
    return {};
  });
  return out;
}

// A collection's reach by its id: its rule's libraries when it is smart, else
// the libraries of its members.
LibraryReach collection_reach(dbs::Db& db, std::uint32_t collection_id) {
  auto smart = dbs::db::with_core(db, [&](dbs::Connection& c) -> Result<std::optional<std::string>, dbs::DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT uuid FROM lists WHERE id = ?1 AND kind = 'smart'"));
    ORVANE_TRY(stmt.bind(1, static_cast<std::int64_t>(collection_id)));
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    if (!row) return std::optional<std::string>{};
    ORVANE_TRY_ASSIGN(auto uuid, stmt.get_text(0));
    return std::optional<std::string>(std::move(uuid));
  });
  // Two checks: the query succeeded, and it found a smart row. Otherwise the id is looked up among
  // plain members.
  if (smart && *smart) return domain::search::smart_rule_reach(db, **smart);
  return LibraryReach::only(member_libraries(db, "l.id = ?1", {}, collection_id));
}

}  // namespace

LibraryReach scope_reach(dbs::Db& db, const std::vector<domain::search::QueryScope>& nodes, bool whole,
                         std::optional<std::uint32_t> collection_id) {
  LibraryReach reach = LibraryReach::none();
  if (whole) {
    // Every tool's scope of every library is bounded by the active library set.
    auto members = domain::search::library_set_member_ids(db);
    // Without a usable member list the reach widens to every library instead of shrinking to none.
    reach.unite(members && *members ? LibraryReach::only(std::set<std::uint32_t>((*members)->begin(), (*members)->end()))
                                    : LibraryReach::every());
  }
  if (collection_id) reach.unite(collection_reach(db, *collection_id));
  auto roots = dbs::load_library_roots(db);
  for (const auto& node : nodes) {
    switch (node.kind) {
      case Kind::Library:
      case Kind::LibraryDir: {
        std::set<std::uint32_t> ids;
        // A directory node counts as its whole library, because only the uuid is compared. A uuid
        // that matches no root adds nothing.
        if (roots)
          for (const auto& r : *roots)
            if (r.uuid == node.uuid) ids.insert(r.id);
        reach.unite(LibraryReach::only(std::move(ids)));
        break;
      }
      case Kind::Collection: reach.unite(LibraryReach::only(member_libraries(db, "l.uuid = ?1", node.uuid, 0))); break;
      case Kind::SmartCollection: reach.unite(domain::search::smart_rule_reach(db, node.uuid)); break;
      default:
        // A tag or a folder of the trees may reach any library.
        reach.unite(LibraryReach::every());
    }
  }
  return reach;
}

std::vector<UnavailableReach> unavailable_reach(dbs::Db& db, const std::vector<domain::search::QueryScope>& nodes, bool whole,
                                                std::optional<std::uint32_t> collection_id) {
  std::vector<UnavailableReach> out;
  for (const auto& library : domain::search::libraries_out_of_reach(db, scope_reach(db, nodes, whole, collection_id)))
    out.push_back({library.id, domain::search::left_out_warning_for_assistant(library), library.detail});
  return out;
}

}  // namespace orvane::mcp_tools
