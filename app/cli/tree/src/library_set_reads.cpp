// Reading library sets.
#include "cli_tree/library_set_reads.h"
#include "base/result.h"


namespace orvane::cli::tree {
namespace {

using infra::database::Connection;
using infra::database::DbError;
namespace db = infra::database::db;

// A missing row, a NULL value and an empty text all come back as none, so callers have a single
// form of "no active set" to handle. An error is left for a failed query.
Result<std::optional<std::string>, DbError> active_on(Connection& c) {
  ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT value FROM app_config WHERE key = ?1"));
  ORVANE_TRY(stmt.bind(1, std::string_view("active_library_set_uuid")));
  ORVANE_TRY_ASSIGN(bool row, stmt.step());
  if (!row) return std::optional<std::string>{};
  ORVANE_TRY_ASSIGN(auto value, stmt.get_opt_text(0));
  if (!value || value->empty()) return std::optional<std::string>{};
  return value;
}

}  // namespace

// std::visit needs an overload for each alternative of the error, so a new alternative does not
// compile until it gets its text here.
std::string library_set_error_text(const LibrarySetError& error) {
  struct Text {
    std::string operator()(const DbError& e) const { return e.display(); }
    std::string operator()(const LibrarySetDuplicateName& e) const { return "duplicate library set name: " + e.name; }
    std::string operator()(const LibrarySetEmptyName&) const { return "library set name is empty"; }
    std::string operator()(const LibrarySetNotFound&) const { return "library set not found"; }
  };
  return std::visit(Text{}, error);
}

// Every alternative gets the code "internal", a duplicate name or a missing set included; only the
// text tells them apart.
CmdError library_set_error_to_cmd(LibrarySetError error) {
  return CmdError::make("internal", "internal error: " + library_set_error_text(error));
}

// Runs two queries in one callback: first the sets, then the member rows, which are attached to
// the sets already collected. A set without members keeps an empty library_ids.
Result<std::vector<LibrarySetRow>, LibrarySetError> load_library_sets(Db& database) {
  auto sets = db::with_core(database, [&](Connection& c) -> Result<std::vector<LibrarySetRow>, DbError> {
    std::vector<LibrarySetRow> out;
    // The id breaks ties between equal sort orders, so the result has one fixed order.
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT id, uuid, name, sort_order FROM library_sets ORDER BY sort_order, id"));
    for (;;) {
      ORVANE_TRY_ASSIGN(bool more, stmt.step());
      if (!more) break;
      LibrarySetRow row;
      ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
      row.id = static_cast<std::int32_t>(id);
      ORVANE_TRY_ASSIGN(row.uuid, stmt.get_text(1));
      ORVANE_TRY_ASSIGN(row.name, stmt.get_text(2));
      ORVANE_TRY_ASSIGN(row.sort_order, stmt.get_i64(3));
      out.push_back(std::move(row));
    }
    // Sorting by library_id within a set makes library_ids ascending.
    ORVANE_TRY_ASSIGN(auto members, c.prepare("SELECT set_id, library_id FROM library_set_members ORDER BY set_id, library_id"));
    for (;;) {
      ORVANE_TRY_ASSIGN(bool more, members.step());
      if (!more) break;
      ORVANE_TRY_ASSIGN(auto set_id, members.get_i64(0));
      ORVANE_TRY_ASSIGN(auto library_id, members.get_i64(1));
      // Both ids are narrowed to 32 bits in the same way before they are compared. A member row
      // whose set is not in the list is dropped without an error.
      for (auto& set : out)
        if (set.id == static_cast<std::int32_t>(set_id)) {
          set.library_ids.push_back(static_cast<std::int32_t>(library_id));
          break;
        }
    }
    return out;
  });
  if (!sets) return unexpected(LibrarySetError(sets.error()));
  return std::move(*sets);
}

Result<std::optional<std::string>, LibrarySetError> read_active_library_set(Db& database) {
  auto active = db::with_core(database, [&](Connection& c) { return active_on(c); });
  if (!active) return unexpected(LibrarySetError(active.error()));
  return *active;
}

Result<std::optional<domain::mutation::LibrarySetSnap>, std::string> library_set_by_uuid(Db& database, const std::string& uuid) {
  // The active uuid is read in its own with_core call, finished before the next begins. A failure
  // here is reported even if no set has the given uuid.
  auto active = read_active_library_set(database);
  if (!active) return unexpected(library_set_error_text(active.error()));
  using Snap = std::optional<domain::mutation::LibrarySetSnap>;
  auto snap = db::with_core(database, [&](Connection& c) -> Result<Snap, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT id, name, sort_order FROM library_sets WHERE uuid = ?1"));
    ORVANE_TRY(stmt.bind(1, std::string_view(uuid)));
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    if (!row) return Snap{};
    domain::mutation::LibrarySetSnap out;
    out.uuid = uuid;
    ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
    out.id = id;
    ORVANE_TRY_ASSIGN(out.name, stmt.get_text(1));
    ORVANE_TRY_ASSIGN(out.sort_order, stmt.get_i64(2));
    // Members are given as library uuids, not ids, and sorted. update_library_set_cmd rebuilds its
    // members in sorted order and compares them with this snapshot, so another order here could
    // make an untouched set look changed. The join leaves out members that have no library row.
    ORVANE_TRY_ASSIGN(auto members, c.prepare("SELECT l.uuid FROM library_set_members m JOIN libraries l ON l.id = m.library_id "
                                          "WHERE m.set_id = ?1 ORDER BY l.uuid"));
    ORVANE_TRY(members.bind(1, id));
    for (;;) {
      ORVANE_TRY_ASSIGN(bool more, members.step());
      if (!more) break;
      ORVANE_TRY_ASSIGN(auto member, members.get_text(0));
      out.members.push_back(std::move(member));
    }
    // The first test guards the dereference: with no active set, the flag is false.
    out.active = *active && **active == uuid;
    return Snap(std::move(out));
  });
  if (!snap) return unexpected(snap.error().display());
  return std::move(*snap);
}

}  // namespace orvane::cli::tree
