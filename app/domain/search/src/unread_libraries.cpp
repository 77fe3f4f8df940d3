/*
 * Finds registered libraries whose catalogue cannot be read and puts the cause into words. Each
 * one is probed with a small read of its own database; a failure becomes an UnreadLibrary with a
 * long reason, a short kind and the raw error text. unread_holdings joins these results with the
 * item counts of each list, and the warning functions turn a count into a sentence. When the core
 * database cannot supply the ids or counts, the result is empty and no error is passed on.
 */
#include "domain_search/unread_libraries.h"

#include <set>
#include <tuple>

#include "base/logging.h"
#include "database/held_database.h"

namespace orvane::domain::search {

namespace db = infra::database::db;
using infra::database::Connection;
using infra::database::DbError;

namespace {

struct Registered {
  std::string uuid;
  std::string name;
};

// Tells three outcomes apart: an error, an empty optional when no row has this id, and the row
// itself.
Result<std::optional<Registered>, DbError> registered(infra::database::Db& database, std::uint32_t id) {
  return db::with_core(database, [&](Connection& c) -> Result<std::optional<Registered>, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare_cached("SELECT uuid, display_name FROM libraries WHERE id = ?1"));
    ORVANE_TRY(stmt.bind(1, static_cast<std::int64_t>(id)));
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    if (!row) return std::optional<Registered>{};
    Registered out;
    ORVANE_TRY_ASSIGN(out.uuid, stmt.get_text(0));
    ORVANE_TRY_ASSIGN(out.name, stmt.get_text(1));
    return std::optional<Registered>(std::move(out));
  });
}

}  // namespace

// The order of the checks decides the wording, since the first match returns: full disk, recorded
// damage, a damaged file named in the error text, a holder outside, then the general case.
// catalogue_unavailable_kind runs the same checks in the same order, so change both together or
// the two texts of one UnreadLibrary will disagree.
std::string catalogue_unavailable_reason(const DbError& error) {
  if (error.is_disk_full()) return "its catalogue cannot be opened: the disk of the data folder is full (" + error.display() + ")";
  if (const auto* other = error.other(); other && other->damage)
    return "its catalogue is damaged: " + other->damaged_file + ": " + infra::database::damage_in_english(*other->damage);
  if (auto file = infra::database::damaged_file_in(error.display())) {
    // The file named is the one to put back: core.db is not the library's catalogue.
    if (!file->starts_with("libs/")) return *file + " in Orvane's data folder is damaged (SQLite cannot read part of it)";
    return "its catalogue is damaged: " + *file + " in Orvane's data folder cannot be read in part";
  }
  if (infra::database::held_database(error))
    return "its catalogue is held by another program (a backup tool or an sqlite3 shell, for example)";
  return "its catalogue cannot be opened (" + error.display() + ")";
}

// The short form leaves out file names and the error text, so libraries failing for the same cause
// get the same string.
std::string catalogue_unavailable_kind(const DbError& error) {
  if (error.is_disk_full()) return "the disk of the data folder is full";
  if (const auto* other = error.other(); other && other->damage) return "its catalogue is damaged";
  if (auto file = infra::database::damaged_file_in(error.display()))
    return file->starts_with("libs/") ? "its catalogue is damaged" : "a file of the data folder is damaged";
  if (infra::database::held_database(error)) return "its catalogue is held by another program";
  return "its catalogue cannot be opened";
}

std::vector<UnreadLibrary> unreadable_libraries(infra::database::Db& database, const std::vector<std::uint32_t>& library_ids) {
  std::vector<UnreadLibrary> out;
  // The set drops duplicates and sorts, so a library is probed once however many lists name it,
  // and the result is in ascending id order.
  for (std::uint32_t id : std::set<std::uint32_t>(library_ids.begin(), library_ids.end())) {
    auto library = registered(database, id);
    // An id that has no row, or whose row cannot be read from the core database, is left out and
    // not reported as unread.
    if (!library || !*library) continue;
    auto read = db::with_library(database, (*library)->uuid, [](Connection& c) -> Result<void, DbError> {
      ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT 1 FROM lib.files LIMIT 1"));
      // Only an error counts as unreadable. Finding no row is a success, so a library without
      // files passes.
      ORVANE_TRY(stmt.step());
      return {};
    });
    if (read) continue;
    logging::warn("orvane::search", "ライブラリのカタログを読めません (その項目は判定しません) library={} error={}", id,
                  read.error().display());
    out.push_back({id, (*library)->name, catalogue_unavailable_reason(read.error()), catalogue_unavailable_kind(read.error()),
                   read.error().display()});
  }
  return out;
}

std::vector<UnreadLibrary> unreadable_libraries(infra::database::Db& database) {
  auto ids = db::with_core(database, [](Connection& c) -> Result<std::vector<std::uint32_t>, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT id FROM libraries"));
    std::vector<std::uint32_t> out;
    for (;;) {
      ORVANE_TRY_ASSIGN(bool row, stmt.step());
      if (!row) break;
      ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
      out.push_back(static_cast<std::uint32_t>(id));
    }
    return out;
  });
  // An empty result therefore also stands for a failed id query, not just for libraries that all
  // read well.
  if (!ids) return {};
  return unreadable_libraries(database, *ids);
}

// Keyed by list id. A list that holds nothing from an unread library has no entry.
std::map<std::uint32_t, std::vector<UnreadHolding>> unread_holdings(infra::database::Db& database) {
  std::map<std::uint32_t, std::vector<UnreadHolding>> out;
  using Counts = std::vector<std::tuple<std::uint32_t, std::uint32_t, std::size_t>>;  // list, library, items
  auto counts = db::with_core(database, [](Connection& c) -> Result<Counts, DbError> {
    // One row per pair of list and library: three items of library 2 in list 5 give (5, 2, 3).
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT list_id, library_id, COUNT(*) FROM list_items GROUP BY list_id, library_id"));
    Counts rows;
    for (;;) {
      ORVANE_TRY_ASSIGN(bool row, stmt.step());
      if (!row) break;
      ORVANE_TRY_ASSIGN(auto list, stmt.get_i64(0));
      ORVANE_TRY_ASSIGN(auto library, stmt.get_i64(1));
      ORVANE_TRY_ASSIGN(auto items, stmt.get_i64(2));
      rows.emplace_back(static_cast<std::uint32_t>(list), static_cast<std::uint32_t>(library), static_cast<std::size_t>(items));
    }
    return rows;
  });
  if (!counts) return out;
  std::vector<std::uint32_t> libraries;
  for (const auto& [list, library, items] : *counts) libraries.push_back(library);
  // `libraries` repeats an id for each list that holds it; the call removes the repeats.
  const auto unread = unreadable_libraries(database, libraries);
  if (unread.empty()) return out;
  for (const auto& [list, library, items] : *counts)
    for (const auto& u : unread)
      if (u.id == library) out[list].push_back({u, items});
  return out;
}

std::string unread_library_warning(const UnreadLibrary& library, std::size_t items) {
  return "library " + library.name + " could not be read (" + library.reason + "), so its " + std::to_string(items) +
         (items == 1 ? " item here was" : " items here were") + " left as they are";
}

// Gives the count alone; the library's name and the exact reason stay out of this text.
std::string unread_library_warning_for_assistant(std::size_t items) {
  return "a library whose catalogue cannot be read (damaged, or on a full disk) holds " + std::to_string(items) +
         (items == 1 ? " item here; it was" : " items here; they were") + " left as they are";
}

}  // namespace orvane::domain::search
