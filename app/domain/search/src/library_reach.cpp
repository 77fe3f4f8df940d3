// The libraries a read or a change covers, and those of them out of reach.
#include "domain_search/library_reach.h"

#include <algorithm>
#include <map>

#include "database/libraries.h"
#include "domain_search/catalogue_db.h"
#include "domain_search/query_scope.h"
#include "domain_search/smart_query.h"

namespace orvane::domain::search {

namespace dbs = infra::database;

// An unset ids_ stands for every library, and that absorbs any set. Otherwise the sets are merged:
// {1, 2} with {2, 3} gives {1, 2, 3}.
LibraryReach& LibraryReach::unite(const LibraryReach& other) {
  if (!ids_) return *this;
  if (!other.ids_) {
    ids_.reset();
    return *this;
  }
  ids_->insert(other.ids_->begin(), other.ids_->end());
  return *this;
}

// Keeps what both sides cover: {1, 2} with {2, 3} leaves {2}. Sets with nothing in common leave an
// empty set, which is not the same as an unset one.
LibraryReach& LibraryReach::narrow(const LibraryReach& other) {
  if (!other.ids_) return *this;
  if (!ids_) {
    ids_ = other.ids_;
    return *this;
  }
  std::erase_if(*ids_, [&](std::uint32_t id) { return !other.ids_->count(id); });
  return *this;
}

// Works out which libraries a stored smart rule names. Whenever the rule or one of its references
// cannot be read, the answer widens to every library instead of leaving one out.
LibraryReach smart_rule_reach(dbs::Db& db, const std::string& collection_uuid) {
  auto rule = dbs::db::with_core(db, [&](dbs::Connection& c) -> Result<std::optional<std::string>, dbs::DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT query FROM lists WHERE uuid = ?1 AND kind = 'smart'"));
    ORVANE_TRY(stmt.bind(1, std::string_view(collection_uuid)));
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    if (!row) return std::optional<std::string>{};
    ORVANE_TRY_ASSIGN(auto text, stmt.get_opt_text(0));
    return text;
  });
  // Covers a database error as well as a missing row or a null query.
  if (!rule || !*rule) return LibraryReach::every();
  auto query = parse_smart_query(**rule);
  if (!query) return LibraryReach::every();
  std::set<std::uint32_t> libraries;
  bool named = false;
  if (query->library_id) {
    libraries.insert(*query->library_id);
    named = true;
  }
  if (query->library_ids) {
    libraries.insert(query->library_ids->begin(), query->library_ids->end());
    named = true;
  }
  if (query->scope_folder_ids)
    for (auto folder : *query->scope_folder_ids) {
      // Set before the lookup, so a folder that resolves to no library still counts as naming
      // some; the reach is then an empty set, not every library.
      named = true;
      auto inside = organizing_folder_scope_ids(db, folder);
      if (!inside) return LibraryReach::every();
      if (*inside) libraries.insert((*inside)->begin(), (*inside)->end());
    }
  // Directory references are consulted only if no library or folder was given above.
  if (!named && query->scope_dir_refs && !query->scope_dir_refs->empty()) {
    for (const auto& ref : *query->scope_dir_refs) {
      auto id = library_id_by_uuid(db, ref.library_uuid);
      if (!id) return LibraryReach::every();
      // An unknown uuid adds nothing. If no reference matches, the reach ends up empty, because
      // named is set after the loop.
      if (*id) libraries.insert(**id);
    }
    named = true;
  }
  return named ? LibraryReach::only(std::move(libraries)) : LibraryReach::every();
}

namespace {

// Each registered library's refusal, by id; none when the list cannot be read.
std::map<std::uint32_t, dbs::DbError> refusals(dbs::Db& db) {
  auto refused = dbs::unavailable_libraries(db);
  if (!refused) return {};
  return std::move(*refused);
}

}  // namespace

std::vector<UnreadLibrary> libraries_out_of_reach(dbs::Db& db, const LibraryReach& reach) {
  auto refused = refusals(db);
  std::erase_if(refused, [&](const auto& entry) { return !reach.covers(entry.first); });
  if (refused.empty()) return {};
  // Roots serve only to find display names. If they cannot be loaded, each library is still
  // listed, under a name such as "#7".
  auto roots = dbs::load_library_roots(db);
  std::vector<UnreadLibrary> out;
  for (const auto& [id, error] : refused) {
    UnreadLibrary library{id, "#" + std::to_string(id), catalogue_unavailable_reason(error)};
    if (roots)
      for (const auto& r : *roots)
        if (r.id == id) library.name = r.display_name;
    library.kind = catalogue_unavailable_kind(error);
    library.detail = error.display();
    out.push_back(std::move(library));
  }
  return out;
}

// Ids come out in ascending order, as the map is keyed by id, and the list is empty if the
// refusals cannot be read.
std::vector<std::uint32_t> unreadable_library_ids(dbs::Db& db) {
  std::vector<std::uint32_t> out;
  for (const auto& [id, error] : refusals(db)) out.push_back(id);
  return out;
}

std::string left_out_warning(const UnreadLibrary& library) {
  return "library #" + std::to_string(library.id) + " cannot be searched, as " + library.reason;
}

std::string left_out_warning_for_assistant(const UnreadLibrary& library) {
  return "library #" + std::to_string(library.id) + " could not be read (" + library.kind +
         "), so its sounds are left out";
}

}  // namespace orvane::domain::search
