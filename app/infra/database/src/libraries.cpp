// The library list and the small readers and writers of `libraries`.
#include "database/libraries.h"

#include <fmt/format.h>

#include "base/logging.h"
#include "base/result.h"
#include "db_state.h"

namespace orvane::infra::database {

namespace {

// Keeps the low 32 bits without a range check: 4294967297 becomes 1 and -1 becomes 4294967295. Use
// id_or_zero where a value out of range must not turn into another valid id.
std::uint32_t low32(std::int64_t v) { return static_cast<std::uint32_t>(v); }
// Accepts 1 to 4294967295 and maps everything else to 0, so 4294967297 gives 0 here and not 1.
std::uint32_t id_or_zero(std::int64_t v) {
  return v >= 1 && v <= 0xFFFFFFFFLL ? static_cast<std::uint32_t>(v) : 0;
}

// A list entry together with the paths as stored. They are kept apart because the entry's own
// paths are worked out later, once the resolver has been asked.
struct CoreRow {
  LibraryListEntry entry;
  std::string stored_root;
  std::optional<std::string> stored_display;
};

// Gathers all rows before returning, so no SELECT on `libraries` is still running when the callers
// go on to open the catalogues one by one. The getter indexes follow the column order of the
// SELECT, and both have to change together.
Result<std::vector<CoreRow>, DbError> read_library_rows(Db& db) {
  return db::with_core(db, [](Connection& conn) -> Result<std::vector<CoreRow>, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, conn.prepare(
        "SELECT id, uuid, display_name, root_path, source_state, parent_folder_id, sort_order, "
        "color, watch_enabled, display_path, watch_off_by_program FROM libraries ORDER BY id"));
    std::vector<CoreRow> rows;
    for (;;) {
      ORVANE_TRY_ASSIGN(bool more, stmt.step());
      if (!more) break;
      CoreRow row;
      ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
      row.entry.id = low32(id);
      ORVANE_TRY_ASSIGN(row.entry.uuid, stmt.get_text(1));
      ORVANE_TRY_ASSIGN(row.entry.display_name, stmt.get_text(2));
      ORVANE_TRY_ASSIGN(auto root, stmt.get_opt_text(3));
      row.stored_root = root.value_or("");
      ORVANE_TRY_ASSIGN(row.entry.source_state, stmt.get_text(4));
      ORVANE_TRY_ASSIGN(auto parent, stmt.get_opt_i64(5));
      if (parent) row.entry.parent_folder_id = low32(*parent);
      ORVANE_TRY_ASSIGN(auto sort, stmt.get_i64(6));
      row.entry.sort_order = low32(sort);
      ORVANE_TRY_ASSIGN(row.entry.color, stmt.get_opt_text(7));
      ORVANE_TRY_ASSIGN(row.entry.watch_enabled, stmt.get_bool(8));
      ORVANE_TRY_ASSIGN(row.stored_display, stmt.get_opt_text(9));
      ORVANE_TRY_ASSIGN(row.entry.watch_off_by_program, stmt.get_bool(10));
      rows.push_back(std::move(row));
    }
    return rows;
  });
}

// Needs a connection from with_library, where the catalogue is attached as `lib`. COUNT(*) yields
// a row even for an empty table, so a missing row is reported as an error and not as 0.
Result<std::int64_t, DbError> count_files(Connection& conn) {
  ORVANE_TRY_ASSIGN(auto stmt, conn.prepare("SELECT COUNT(*) FROM lib.files"));
  ORVANE_TRY_ASSIGN(bool row, stmt.step());
  if (!row) return unexpected(DbError(SqliteError::no_row()));
  ORVANE_TRY_ASSIGN(auto n, stmt.get_i64(0));
  return n;
}

}  // namespace

// An empty KnownFileCount supplies no counts, so each catalogue that opens is counted by query.
Result<LibraryList, LibraryError> load_library_list(Db& db) { return load_library_list(db, KnownFileCount{}); }

// Opens each library with a body that does nothing and keeps the errors of those that refuse,
// keyed by library id. Libraries that open are not in the map, so an empty map means no refusal
// worth showing.
Result<std::map<std::uint32_t, DbError>, DbError> unavailable_libraries(Db& db) {
  std::map<std::uint32_t, DbError> out;
  ORVANE_TRY_ASSIGN(auto rows, read_library_rows(db));
  for (const auto& row : rows) {
    // The refusal itself, so the text is the one every other face gives.
    auto refused = db::with_library(db, row.entry.uuid, [](Connection&) -> Result<void, DbError> { return {}; });
    // A catalogue that is gone goes with its library, as the list has it.
    if (!refused && !refused.error().library_missing()) out.emplace(row.entry.id, std::move(refused).error());
  }
  return out;
}

// Builds the list so that one bad catalogue does not fail the whole: a library whose catalogue is
// missing is skipped silently, one that fails to open or count is logged and put in `unavailable`,
// and the rest go to `entries`. Only a failure to read the `libraries` table itself is returned as
// an error.
Result<LibraryList, LibraryError> load_library_list(Db& db, const KnownFileCount& known) {
  ORVANE_TRY_ASSIGN(auto rows, read_library_rows(db));
  LibraryList list;
  for (auto& row : rows) {
    auto& entry = row.entry;
    entry.root_path = resolve_library_root(db.root_resolver(), entry.uuid, row.stored_root).value_or("");
    bool has_map = db.root_resolver().has_map();
    // The display path is chosen in order: the resolved root when the resolver has a map and found
    // one, then a stored display path that is not empty, then the stored root. A stored display
    // path is therefore passed over while a mapped root applies.
    if (has_map && !entry.root_path.empty()) {
      entry.display_path = entry.root_path;
    } else if (row.stored_display && !row.stored_display->empty()) {
      entry.display_path = *row.stored_display;
    } else {
      entry.display_path = row.stored_root;
    }
    // A count already known saves the COUNT query, but the catalogue is opened all the same,
    // because that is how a missing or refusing one is noticed.
    const std::optional<std::uint32_t> given = known ? known(entry.id) : std::nullopt;
    auto count = db::with_library(db, entry.uuid, [&](Connection& conn) -> Result<std::int64_t, DbError> {
      if (given) return std::int64_t{*given};
      return count_files(conn);
    });
    if (!count) {
      if (count.error().library_missing()) continue;
      logging::record(logging::Level::Warn, kLog,
                      "ライブラリのデータベースを開けないため一覧から除外しました",
                      {{"library_id", std::to_string(entry.id)},
                       {"uuid", entry.uuid},
                       {"error", count.error().display()}});
      // The error is moved out here, after the log line above has used its text; the two must stay
      // in this order. The display path falls back to the resolved root so that the entry shows a
      // path if either one is known.
      list.unavailable.push_back({entry.id, entry.uuid, entry.display_name, std::move(count).error(), entry.root_path,
                                  entry.display_path.empty() ? entry.root_path : entry.display_path,
                                  entry.parent_folder_id, entry.sort_order, entry.watch_enabled,
                                  entry.watch_off_by_program});
      continue;
    }
    entry.file_count = low32(*count);
    list.entries.push_back(std::move(entry));
  }
  return list;
}

// Looks up several libraries in one query. Ids without a row are simply absent from the map, so
// callers have to check for them, and an id given twice yields one entry. An empty list returns
// before the database is touched.
Result<std::unordered_map<std::uint32_t, LibraryBrief>, DbError> load_libraries_by_ids(
    Db& db, const std::vector<std::uint32_t>& ids) {
  std::unordered_map<std::uint32_t, LibraryBrief> out;
  if (ids.empty()) return out;
  return db::with_core(db, [&](Connection& conn)
                               -> Result<std::unordered_map<std::uint32_t, LibraryBrief>, DbError> {
    std::string sql =
        "SELECT id, uuid, display_name, COALESCE(root_path, '') FROM libraries WHERE id IN (";
    // Builds one placeholder per id, so three ids give "?,?,?". The values are bound afterwards,
    // with parameter numbers starting at 1 while the vector starts at 0.
    for (std::size_t i = 0; i < ids.size(); ++i) sql += i ? ",?" : "?";
    sql += ")";
    ORVANE_TRY_ASSIGN(auto stmt, conn.prepare(sql));
    for (std::size_t i = 0; i < ids.size(); ++i) {
      ORVANE_TRY(stmt.bind(static_cast<int>(i + 1), static_cast<std::int64_t>(ids[i])));
    }
    out.reserve(ids.size());
    for (;;) {
      ORVANE_TRY_ASSIGN(bool more, stmt.step());
      if (!more) break;
      ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
      LibraryBrief brief;
      ORVANE_TRY_ASSIGN(brief.uuid, stmt.get_text(1));
      ORVANE_TRY_ASSIGN(brief.display_name, stmt.get_text(2));
      ORVANE_TRY_ASSIGN(auto root, stmt.get_text(3));
      brief.root_path = resolve_library_root(db.root_resolver(), brief.uuid, root).value_or("");
      out[id_or_zero(id)] = std::move(brief);
    }
    return out;
  });
}

// Unlike the list, this keeps an unknown root apart from an empty one: a NULL root_path leaves the
// entry's root as it was built, and the resolver's result is stored without turning a missing
// value into "".
Result<std::vector<LibraryRootEntry>, DbError> load_library_roots(Db& db) {
  struct Row {
    LibraryRootEntry entry;
    std::optional<std::string> stored;
  };
  auto rows = db::with_core(db, [](Connection& conn) -> Result<std::vector<Row>, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt,
                  conn.prepare("SELECT id, uuid, display_name, root_path FROM libraries ORDER BY id"));
    std::vector<Row> rows;
    for (;;) {
      ORVANE_TRY_ASSIGN(bool more, stmt.step());
      if (!more) break;
      Row row;
      ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
      row.entry.id = low32(id);
      ORVANE_TRY_ASSIGN(row.entry.uuid, stmt.get_text(1));
      ORVANE_TRY_ASSIGN(row.entry.display_name, stmt.get_text(2));
      ORVANE_TRY_ASSIGN(row.stored, stmt.get_opt_text(3));
      rows.push_back(std::move(row));
    }
    return rows;
  });
  // `rows` is a plain Result here and not unwrapped by the macro, so the error has to be passed on
  // before `*rows` is used.
  if (!rows) return unexpected(std::move(rows).error());
  std::vector<LibraryRootEntry> out;
  for (auto& row : *rows) {
    if (row.stored) row.entry.root_path = resolve_library_root(db.root_resolver(), row.entry.uuid, *row.stored);
    out.push_back(std::move(row.entry));
  }
  return out;
}

// Has two kinds of "nothing": nullopt when no library has this id, and an empty string when the
// library exists but its root cannot be resolved.
Result<std::optional<std::string>, LibraryError> library_root_by_id(Db& db, std::uint32_t id) {
  return db::with_core(db, [&](Connection& conn) -> Result<std::optional<std::string>, LibraryError> {
    ORVANE_TRY_ASSIGN(auto stmt, conn.prepare(
        "SELECT uuid, COALESCE(root_path, '') FROM libraries WHERE id = ?1"));
    ORVANE_TRY(stmt.bind(1, static_cast<std::int64_t>(id)));
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    if (!row) return std::optional<std::string>{};
    ORVANE_TRY_ASSIGN(auto uuid, stmt.get_text(0));
    ORVANE_TRY_ASSIGN(auto root, stmt.get_text(1));
    return std::optional<std::string>(
        resolve_library_root(db.root_resolver(), uuid, root).value_or(""));
  });
}

Result<bool, LibraryError> library_watch_enabled(Db& db, std::uint32_t id) {
  return db::with_core(db, [&](Connection& conn) -> Result<bool, LibraryError> {
    ORVANE_TRY_ASSIGN(auto stmt, conn.prepare("SELECT watch_enabled FROM libraries WHERE id = ?1"));
    ORVANE_TRY(stmt.bind(1, static_cast<std::int64_t>(id)));
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    // An unknown id reads as not watched instead of giving NotFound, so callers that need the
    // difference must ask library_id_exists.
    if (!row) return false;
    ORVANE_TRY_ASSIGN(bool on, stmt.get_bool(0));
    return on;
  });
}

Result<bool, LibraryError> library_id_exists(Db& db, std::uint32_t id) {
  return db::with_core(db, [&](Connection& conn) -> Result<bool, LibraryError> {
    ORVANE_TRY_ASSIGN(auto stmt, conn.prepare("SELECT COUNT(*) FROM libraries WHERE id = ?1"));
    ORVANE_TRY(stmt.bind(1, static_cast<std::int64_t>(id)));
    // The returned flag is not looked at, since COUNT(*) yields one row whether or not the id
    // exists.
    ORVANE_TRY(stmt.step());
    ORVANE_TRY_ASSIGN(auto n, stmt.get_i64(0));
    return n > 0;
  });
}

Result<void, LibraryError> set_library_watch_enabled(Db& db, std::uint32_t id, bool enabled) {
  // An UPDATE that matches no row still succeeds, so the id is checked first to give an unknown
  // library its NotFound.
  ORVANE_TRY_ASSIGN(bool exists, library_id_exists(db, id));
  if (!exists) return unexpected(LibraryError(NotFound{id}));
  return db::with_core_mut(db, [&](Connection& conn) -> Result<void, LibraryError> {
    // The user's switch: whatever the program switched for a fault is the
    // user's to keep from now on.
    ORVANE_TRY_ASSIGN(auto stmt, conn.prepare(
        "UPDATE libraries SET watch_enabled = ?2, watch_off_by_program = 0 WHERE id = ?1"));
    ORVANE_TRY(stmt.bind(1, static_cast<std::int64_t>(id)));
    ORVANE_TRY(stmt.bind(2, std::int64_t{enabled ? 1 : 0}));
    ORVANE_TRY(stmt.execute());
    return {};
  });
}

// Turns watching off on the program's behalf and marks it as such. The condition on watch_enabled
// = 1 matters: a library the user had already switched off gets no mark, and so is not switched on
// again by resume_watch_switched_off_for_faults.
Result<void, LibraryError> switch_library_watch_off_for_fault(Db& db, std::uint32_t id) {
  ORVANE_TRY_ASSIGN(bool exists, library_id_exists(db, id));
  if (!exists) return unexpected(LibraryError(NotFound{id}));
  return db::with_core_mut(db, [&](Connection& conn) -> Result<void, LibraryError> {
    ORVANE_TRY_ASSIGN(auto stmt, conn.prepare(
        "UPDATE libraries SET watch_enabled = 0, watch_off_by_program = 1 WHERE id = ?1 AND watch_enabled = 1"));
    ORVANE_TRY(stmt.bind(1, static_cast<std::int64_t>(id)));
    ORVANE_TRY(stmt.execute());
    return {};
  });
}

// Switches back on the libraries that carry the program's mark and returns how many there were.
// With one library on, one switched off by the user and one switched off for a fault, only the
// last changes and the result is 1.
Result<std::int64_t, DbError> resume_watch_switched_off_for_faults(Db& db) {
  return db::with_core_mut(db, [&](Connection& conn) -> Result<std::int64_t, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, conn.prepare(
        "UPDATE libraries SET watch_enabled = 1, watch_off_by_program = 0 "
        "WHERE watch_off_by_program = 1 AND watch_enabled = 0"));
    ORVANE_TRY_ASSIGN(auto resumed, stmt.execute());
    return resumed;
  });
}

// Does not check the id: with an unknown one no row changes and the call still succeeds.
Result<void, DbError> set_content_fingerprint(Db& db, std::string_view fingerprint,
                                              std::uint32_t id) {
  return db::with_core_mut(db, [&](Connection& conn) -> Result<void, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt,
                  conn.prepare("UPDATE libraries SET content_fingerprint = ?1 WHERE id = ?2"));
    ORVANE_TRY(stmt.bind(1, fingerprint));
    ORVANE_TRY(stmt.bind(2, static_cast<std::int64_t>(id)));
    ORVANE_TRY(stmt.execute());
    return {};
  });
}

// Lists the watched libraries in id order with both the stored root and the resolved one. A
// library whose root cannot be resolved stays in the list with an empty root_path, so callers must
// check for that before using the path.
Result<std::vector<WatchedLibrary>, LibraryError> load_watched_libraries(Db& db) {
  auto rows = db::with_core(db, [](Connection& conn) -> Result<std::vector<WatchedLibrary>, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, conn.prepare(
        "SELECT id, uuid, display_name, COALESCE(root_path, ''), source_state FROM libraries "
        "WHERE watch_enabled = 1 ORDER BY id"));
    std::vector<WatchedLibrary> rows;
    for (;;) {
      ORVANE_TRY_ASSIGN(bool more, stmt.step());
      if (!more) break;
      WatchedLibrary w;
      ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
      w.id = low32(id);
      ORVANE_TRY_ASSIGN(w.uuid, stmt.get_text(1));
      ORVANE_TRY_ASSIGN(w.display_name, stmt.get_text(2));
      ORVANE_TRY_ASSIGN(w.stored_root_path, stmt.get_text(3));
      ORVANE_TRY_ASSIGN(w.source_state, stmt.get_text(4));
      rows.push_back(std::move(w));
    }
    return rows;
  });
  if (!rows) return unexpected(LibraryError(std::move(rows).error()));
  for (auto& w : *rows) {
    w.root_path = resolve_library_root(db.root_resolver(), w.uuid, w.stored_root_path).value_or("");
  }
  return std::move(*rows);
}

// Reads the core table alone and opens no catalogue, so libraries that are unavailable or whose
// catalogue is missing are included.
Result<std::vector<std::string>, DbError> list_library_uuids(Db& db) {
  return db::with_core(db, [](Connection& conn) -> Result<std::vector<std::string>, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, conn.prepare("SELECT uuid FROM libraries ORDER BY id"));
    std::vector<std::string> out;
    for (;;) {
      ORVANE_TRY_ASSIGN(bool more, stmt.step());
      if (!more) break;
      ORVANE_TRY_ASSIGN(auto uuid, stmt.get_text(0));
      out.push_back(std::move(uuid));
    }
    return out;
  });
}

// For callers that cannot go on without the library: an unknown id is a NotFound error here, where
// library_root_by_id answers with nullopt.
Result<std::string, LibraryError> require_library_uuid(Db& db, std::uint32_t id) {
  return db::with_core(db, [&](Connection& conn) -> Result<std::string, LibraryError> {
    ORVANE_TRY_ASSIGN(auto stmt, conn.prepare("SELECT uuid FROM libraries WHERE id = ?1"));
    ORVANE_TRY(stmt.bind(1, static_cast<std::int64_t>(id)));
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    if (!row) return unexpected(LibraryError(NotFound{id}));
    ORVANE_TRY_ASSIGN(auto uuid, stmt.get_text(0));
    return uuid;
  });
}

}  // namespace orvane::infra::database
