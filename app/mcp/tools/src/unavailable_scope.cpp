#include "unavailable_scope.h"

#include <set>

#include "database/libraries.h"
#include "domain_search/unread_libraries.h"

namespace orvane::mcp_tools {

namespace {

namespace dbs = infra::database;
using Kind = domain::search::QueryScope::Kind;

// The libraries holding members of the plain collection with this uuid or id.
std::set<std::uint32_t> member_libraries(dbs::Db& db, const char* where, const std::string& uuid, std::int64_t id) {
  std::set<std::uint32_t> out;
  (void)dbs::db::with_core(db, [&](dbs::Connection& c) -> Result<void, dbs::DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare(std::string("SELECT DISTINCT i.library_id FROM list_items i JOIN lists l ON l.id = "
                                                       "i.list_id WHERE ") + where));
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

}  // namespace

std::vector<UnavailableReach> unavailable_reach(dbs::Db& db, const std::vector<domain::search::QueryScope>& nodes, bool whole,
                                                std::optional<std::uint32_t> collection_id) {
  auto refused = dbs::unavailable_libraries(db);
  if (!refused || refused->empty()) return {};
  std::set<std::uint32_t> reached;
  bool every = whole;
  if (collection_id) {
    reached = member_libraries(db, "l.id = ?1", {}, *collection_id);
    // A smart collection's rule is judged over the index, which may reach any library.
    auto smart = dbs::db::with_core(db, [&](dbs::Connection& c) -> Result<bool, dbs::DbError> {
      ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT kind = 'smart' FROM lists WHERE id = ?1"));
      ORVANE_TRY(stmt.bind(1, static_cast<std::int64_t>(*collection_id)));
      ORVANE_TRY_ASSIGN(bool row, stmt.step());
      if (!row) return false;
      ORVANE_TRY_ASSIGN(bool smart, stmt.get_bool(0));
      return smart;
    });
    if (smart && *smart) every = true;
  }
  auto roots = dbs::load_library_roots(db);
  for (const auto& node : nodes) {
    switch (node.kind) {
      case Kind::Library:
      case Kind::LibraryDir:
        if (roots)
          for (const auto& r : *roots)
            if (r.uuid == node.uuid) reached.insert(r.id);
        break;
      case Kind::Collection:
        for (auto id : member_libraries(db, "l.uuid = ?1", node.uuid, 0)) reached.insert(id);
        break;
      default:
        // A tag, a smart rule or a folder of the trees may reach any library.
        every = true;
    }
  }
  std::vector<UnavailableReach> out;
  for (const auto& [id, error] : *refused) {
    if (!every && !reached.count(id)) continue;
    out.push_back({id, "library #" + std::to_string(id) + " could not be read (" +
                           domain::search::catalogue_unavailable_kind(error) + "), so its sounds are left out"});
  }
  return out;
}

}  // namespace orvane::mcp_tools
