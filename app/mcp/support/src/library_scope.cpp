// Library scopes within the active library set.
#include "mcp_support/library_scope.h"

#include <algorithm>
#include <unordered_set>

#include "domain_search/catalogue_db.h"

namespace orvane::mcp_support {

using infra::database::Connection;
using infra::database::DbError;

namespace {

// Works out which libraries a search may cover. An unset restriction means no limit, while an
// empty list means no library at all, and the two must not be confused. The home scope is found
// first, library_scope_ids derives the home or other libraries from it, and
// library_set_member_scope narrows that to the active set. Database errors are passed up as
// display text.
Result<std::vector<std::uint32_t>, DbError> all_library_ids(infra::database::Db& db) {
  return infra::database::db::with_core(db, [](Connection& c) -> Result<std::vector<std::uint32_t>, DbError> {
    auto stmt = c.prepare("SELECT id FROM libraries ORDER BY id");
    if (!stmt) return unexpected(DbError(stmt.error()));
    std::vector<std::uint32_t> ids;
    for (;;) {
      auto row = stmt->step();
      if (!row) return unexpected(DbError(row.error()));
      if (!*row) break;
      auto id = stmt->get_u32(0);
      if (!id) return unexpected(DbError(id.error()));
      ids.push_back(*id);
    }
    return ids;
  });
}

}  // namespace

// A library id wins over a folder id when both are set.
Result<LibraryRestriction, std::string> home_scope_libraries(infra::database::Db& db,
                                                             const domain::search::HomeScope& home) {
  if (home.library_id) {
    auto ids = all_library_ids(db);
    if (!ids) return unexpected(ids.error().display());
    // A home library that no longer exists counts as no home at all, so the result is unset rather
    // than an empty list.
    if (std::find(ids->begin(), ids->end(), *home.library_id) == ids->end()) return LibraryRestriction{};
    return LibraryRestriction(std::vector<std::uint32_t>{*home.library_id});
  }
  if (home.folder_id) {
    auto ids = domain::search::organizing_folder_scope_ids(db, *home.folder_id);
    if (!ids) return unexpected(ids.error().display());
    return *ids;
  }
  return LibraryRestriction{};
}

Result<LibraryRestriction, std::string> library_scope_ids(infra::database::Db& db,
                                                          const domain::search::HomeScope& home,
                                                          LibraryScope scope) {
  if (scope == LibraryScope::All) return LibraryRestriction{};
  auto home_ids = home_scope_libraries(db, home);
  ORVANE_TRY(home_ids);
  // Without a home this is unset, so the home scope then covers every library.
  if (scope == LibraryScope::Home) return *home_ids;
  // The counterpart: when home has no limit, nothing lies outside it, and the answer is an empty
  // list. An unset value here would let in everything.
  if (!*home_ids) return LibraryRestriction(std::vector<std::uint32_t>{});
  auto all = all_library_ids(db);
  if (!all) return unexpected(all.error().display());
  // With libraries 1, 2, 3, 4 and a home of 2 and 3, the others are 1 and 4, in id order as the
  // query returns them.
  std::unordered_set<std::uint32_t> inside((*home_ids)->begin(), (*home_ids)->end());
  std::vector<std::uint32_t> others;
  for (auto id : *all) {
    if (!inside.count(id)) others.push_back(id);
  }
  return LibraryRestriction(std::move(others));
}

// The scope limited to the active library set. A failure in either part fails the whole rather
// than widening the search.
Result<LibraryRestriction, std::string> library_set_member_scope(infra::database::Db& db,
                                                                 const domain::search::HomeScope& home,
                                                                 LibraryScope scope) {
  auto scoped = library_scope_ids(db, home, scope);
  ORVANE_TRY(scoped);
  auto members = domain::search::library_set_member_ids(db);
  ORVANE_TRY(members);
  // An unset side puts no limit on the other, so the other is returned as it is. If both are
  // unset, so is the result.
  if (!*members) return *scoped;
  if (!*scoped) return *members;
  // Both sides are lists from here on. A scope of 1 and 4 with a set of 2 and 4 leaves 4. With
  // nothing in common the list is empty and still set, so it admits no library.
  std::unordered_set<std::uint32_t> in_set((*members)->begin(), (*members)->end());
  std::vector<std::uint32_t> both;
  for (auto id : **scoped) {
    if (in_set.count(id)) both.push_back(id);
  }
  return LibraryRestriction(std::move(both));
}

}  // namespace orvane::mcp_support
