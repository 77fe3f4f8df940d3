// Carry-over of user data from an older copy of a library to the new one.
#include "domain_transfer/carry_over.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "base/logging.h"
#include "base/result.h"

namespace orvane::domain::transfer {
namespace {

namespace dbs = infra::database;
constexpr std::string_view kLog = "orvane::domain::library_io::carry_over";

// Both modes carry SQLite's no-mutex flag, so a connection opened here must not be used by two
// threads at once.
constexpr int kReadOnlyFlags = 0x8041;   // read-only, URI names, no mutex
// SQLite's create flag (0x4) is left out, so opening a path with no file fails instead of leaving
// a new empty database behind.
constexpr int kReadWriteFlags = 0x8042;  // read-write, URI names, no mutex

// Sets a busy timeout on the new connection, so a lock held elsewhere is waited on for up to five
// seconds before it becomes an error.
Result<Connection, DbError> open_with(const std::filesystem::path& path, int flags) {
  ORVANE_TRY_ASSIGN(auto c, Connection::open(path, flags));
  ORVANE_TRY(c.set_busy_timeout_ms(5000));
  return c;
}

// Tests only that the path can be looked up; whether it opens as a database shows in the open that
// follows.
bool metadata_readable(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// A file id as read, when it fits an unsigned 32-bit number.
std::optional<std::uint32_t> file_id_of(const dbs::Statement& st, int column) {
  auto v = st.get_i64(column);
  // 4294967295 is the last id accepted; 4294967296 or -1 gives none. A failed read also gives
  // none, which is why callers run get_i64 through ORVANE_TRY first: otherwise a database error
  // would pass for an id out of range.
  if (!v || *v < 0 || *v > 0xFFFFFFFFll) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

}  // namespace

Result<Connection, DbError> open_db_read_only(const std::filesystem::path& path) {
  return open_with(path, kReadOnlyFlags);
}

Result<Connection, DbError> open_db_read_write(const std::filesystem::path& path) {
  return open_with(path, kReadWriteFlags);
}

// Gathers the ids from list items and check entries alike; a file named in both comes out once,
// and the set hands the ids on in ascending order.
Result<std::set<std::uint32_t>, DbError> read_referenced_file_ids(Connection& core,
                                                                  std::uint32_t library_id) {
  ORVANE_TRY_ASSIGN(auto st,
                core.prepare("SELECT file_id FROM list_items WHERE library_id = ?1\n"
                             "UNION SELECT file_id FROM check_entries WHERE library_id = ?1"));
  ORVANE_TRY(st.bind(1, std::int64_t{library_id}));
  std::set<std::uint32_t> out;
  for (;;) {
    ORVANE_TRY_ASSIGN(bool row, st.step());
    if (!row) break;
    ORVANE_TRY(st.get_i64(0));
    if (auto id = file_id_of(st, 0)) out.insert(*id);
  }
  return out;
}

Result<std::vector<std::pair<std::uint32_t, std::optional<std::string>>>, DbError>
read_relative_paths(Connection& old_meta, const std::set<std::uint32_t>& ids) {
  // One statement serves all ids. The result has one pair per id, in the set's order, so an id
  // without a row is still reported.
  ORVANE_TRY_ASSIGN(auto st, old_meta.prepare("SELECT relative_path FROM files WHERE id = ?1"));
  std::vector<std::pair<std::uint32_t, std::optional<std::string>>> out;
  out.reserve(ids.size());
  for (std::uint32_t id : ids) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so the reset
    // has to come before the bind.
    st.reset();
    ORVANE_TRY(st.bind(1, std::int64_t{id}));
    ORVANE_TRY_ASSIGN(bool row, st.step());
    if (!row) {
      // No path means the old library has no such file; match_files_by_path turns this into an
      // entry without a new id.
      out.emplace_back(id, std::nullopt);
      continue;
    }
    ORVANE_TRY_ASSIGN(auto path, st.get_text(0));
    out.emplace_back(id, std::move(path));
  }
  return out;
}

// Matches in two passes: first by identical relative path, then, for what is left, by equal
// path_key. The second pass accepts a pair only when one old file and one free new file share the
// key, since a wrong match would put tags and ratings on another sound. Every old id gets an
// entry, matched or not.
Result<FileCarryMap, DbError> match_files_by_path(
    Connection& files_db,
    const std::vector<std::pair<std::uint32_t, std::optional<std::string>>>& old_files) {
  FileCarryMap map;
  map.entries.reserve(old_files.size());
  ORVANE_TRY_ASSIGN(auto exact, files_db.prepare("SELECT id FROM files WHERE relative_path = ?1"));
  // New ids claimed by an exact match. The exact pass must finish before candidates are gathered,
  // or a file could be offered to a second old file.
  std::set<std::uint32_t> taken;
  std::vector<std::pair<std::uint32_t, std::string>> fallback;  // (old id, path key)
  for (const auto& [old_id, path] : old_files) {
    if (!path) {
      map.entries[old_id] = std::nullopt;
      continue;
    }
    exact.reset();
    ORVANE_TRY(exact.bind(1, std::string_view(*path)));
    ORVANE_TRY_ASSIGN(bool row, exact.step());
    std::optional<std::uint32_t> found;
    if (row) {
      ORVANE_TRY(exact.get_i64(0));
      found = file_id_of(exact, 0);
    }
    if (found) {
      map.entries[old_id] = *found;
      taken.insert(*found);
    } else {
      // Entered as unmatched now, so each early exit in the last loop leaves a valid entry.
      map.entries[old_id] = std::nullopt;
      fallback.emplace_back(old_id, collections::path_key(*path));
    }
  }
  // With nothing left over, the scan of the whole files table is skipped.
  if (fallback.empty()) return map;
  std::unordered_map<std::string, std::size_t> carriers;
  // Counts how many unmatched old files share each key.
  for (const auto& [id, key] : fallback) ++carriers[key];
  std::unordered_map<std::string, std::vector<std::uint32_t>> candidates;
  ORVANE_TRY_ASSIGN(auto all, files_db.prepare("SELECT id, relative_path FROM files"));
  for (;;) {
    ORVANE_TRY_ASSIGN(bool row, all.step());
    if (!row) break;
    ORVANE_TRY(all.get_i64(0));
    ORVANE_TRY_ASSIGN(auto path, all.get_text(1));
    auto id = file_id_of(all, 0);
    if (!id || taken.count(*id)) continue;
    std::string key = collections::path_key(path);
    // Keeps only keys some old file is waiting for, so memory doesn't grow with unrelated files.
    if (carriers.count(key)) candidates[key].push_back(*id);
  }
  for (const auto& [old_id, key] : fallback) {
    // If old files 3 and 4 share a key, its count is 2 and both stay unmatched, even when just one
    // new file has that key.
    if (carriers[key] >= 2) {
      logging::record(logging::Level::Warn, kLog,
                      "上書きインポート: "
                      "旧ライブラリに大文字小文字・正規化の違いだけの音が複数あり、コレクションの音"
                      "を対応付けません",
                      {{"old_file", std::to_string(old_id)}});
      continue;
    }
    auto it = candidates.find(key);
    // No candidate is an ordinary outcome and is not logged; two or more are ambiguous and get a
    // warning below.
    if (it == candidates.end()) continue;
    if (it->second.size() == 1) {
      map.entries[old_id] = it->second.front();
    } else {
      logging::record(
          logging::Level::Warn, kLog,
          "上書きインポート: "
          "大文字小文字・正規化の違いだけの候補が複数あり、コレクションの音を対応付けません",
          {{"old_file", std::to_string(old_id)}});
    }
  }
  return map;
}

Result<FileCarryMap, DbError> map_referenced_files(Connection& core, std::uint32_t old_library_id,
                                                   const std::filesystem::path& old_meta,
                                                   Connection& new_meta) {
  // Read before the old metadata is checked, because the missing case needs the ids for its
  // entries and its log count.
  ORVANE_TRY_ASSIGN(auto ids, read_referenced_file_ids(core, old_library_id));
  if (!metadata_readable(old_meta)) {
    logging::record(logging::Level::Warn, kLog,
                    "上書きインポート: 旧ライブラリの meta.db "
                    "が見つからないため、コレクションの音を対応付けられません "
                    "(項目を外して置き換えを進めます)",
                    {{"old_meta", old_meta.string()}, {"referenced", std::to_string(ids.size())}});
    FileCarryMap map;
    map.old_meta_missing = true;
    for (auto id : ids) map.entries[id] = std::nullopt;
    return map;
  }
  // Comes after the missing check, so old_meta_missing is reported even when no file is
  // referenced.
  if (ids.empty()) return FileCarryMap{};
  std::vector<std::pair<std::uint32_t, std::optional<std::string>>> paths;
  {
    // The old connection lives only in this block; the paths are all that matching needs from it.
    ORVANE_TRY_ASSIGN(auto old_db, open_db_read_only(old_meta));
    ORVANE_TRY_ASSIGN(paths, read_relative_paths(old_db, ids));
  }
  return match_files_by_path(new_meta, paths);
}

Result<UserDataSnapshot, DbError> read_user_data(const std::filesystem::path& old_meta,
                                                 Connection& new_meta) {
  // A missing old database is a result, not an error: the snapshot is empty and both flags tell
  // the caller why.
  if (!metadata_readable(old_meta)) {
    UserDataSnapshot empty;
    empty.old_meta_missing = true;
    empty.file_map.old_meta_missing = true;
    return empty;
  }
  ORVANE_TRY_ASSIGN(auto old_db, open_db_read_only(old_meta));
  return read_user_data_from_db(old_db, new_meta);
}

Result<UserDataSnapshot, DbError> read_user_data_from_db(Connection& old_meta,
                                                         Connection& new_meta) {
  UserDataSnapshot out;
  // Reads any two-column query of file id and number. Rows whose id doesn't fit 32 bits are
  // dropped, while a failed read ends the whole snapshot.
  auto pairs = [&](std::string_view sql, auto& into) -> Result<void, DbError> {
    ORVANE_TRY_ASSIGN(auto st, old_meta.prepare(sql));
    for (;;) {
      ORVANE_TRY_ASSIGN(bool row, st.step());
      if (!row) break;
      ORVANE_TRY(st.get_i64(0));
      ORVANE_TRY_ASSIGN(auto value, st.get_i64(1));
      if (auto id = file_id_of(st, 0)) into.emplace_back(*id, value);
    }
    return {};
  };
  ORVANE_TRY(pairs("SELECT file_id, tag_id FROM file_tags ORDER BY file_id, tag_id", out.tag_rows));
  // Unrated files yield no row, so applying the snapshot never resets a new rating to zero.
  ORVANE_TRY(pairs("SELECT id, rating FROM files WHERE rating > 0 ORDER BY id", out.rating_rows));
  {
    ORVANE_TRY_ASSIGN(auto st, old_meta.prepare("SELECT path, color FROM dir_colors ORDER BY path"));
    for (;;) {
      ORVANE_TRY_ASSIGN(bool row, st.step());
      if (!row) break;
      ORVANE_TRY_ASSIGN(auto path, st.get_text(0));
      ORVANE_TRY_ASSIGN(auto colour, st.get_text(1));
      out.folder_colours.emplace_back(std::move(path), std::move(colour));
    }
  }
  // Takes all old files, not just those with tags or ratings, so the map covers the whole old
  // library.
  std::vector<std::pair<std::uint32_t, std::optional<std::string>>> files;
  {
    ORVANE_TRY_ASSIGN(auto st, old_meta.prepare("SELECT id, relative_path FROM files"));
    for (;;) {
      ORVANE_TRY_ASSIGN(bool row, st.step());
      if (!row) break;
      ORVANE_TRY(st.get_i64(0));
      ORVANE_TRY_ASSIGN(auto path, st.get_text(1));
      if (auto id = file_id_of(st, 0)) files.emplace_back(*id, std::move(path));
    }
  }
  if (!files.empty()) {
    ORVANE_TRY_ASSIGN(out.file_map, match_files_by_path(new_meta, files));
  }
  return out;
}

Result<CarryOutcome, DbError> apply_user_data(const std::filesystem::path& new_meta,
                                              const UserDataSnapshot& snapshot,
                                              bool include_ratings_and_colours) {
  ORVANE_TRY_ASSIGN(auto conn, open_db_read_write(new_meta));
  // Dropped without commit, the transaction rolls back: nothing half written.
  ORVANE_TRY_ASSIGN(auto tx, conn.begin(dbs::TransactionKind::Immediate));
  CarryOutcome out;
  ORVANE_TRY_ASSIGN(auto tag,
                conn.prepare("INSERT OR IGNORE INTO file_tags (file_id, tag_id) VALUES (?1, ?2)"));
  for (const auto& [old_id, tag_id] : snapshot.tag_rows) {
    auto new_id = snapshot.file_map.new_id(old_id);
    if (!new_id) continue;
    tag.reset();
    ORVANE_TRY(tag.bind(1, std::int64_t{*new_id}));
    ORVANE_TRY(tag.bind(2, tag_id));
    ORVANE_TRY_ASSIGN(auto changed, tag.execute());
    // A pair already present is ignored by the insert, so it is neither counted nor listed for
    // undo; undoing must not remove a tag that was there before.
    if (changed == 1) {
      // The counter stops at its maximum instead of wrapping to zero; the undo list still takes
      // the row.
      if (out.tags_carried < 0xFFFFFFFFu) ++out.tags_carried;
      out.undo.tags.emplace_back(std::int64_t{*new_id}, tag_id);
    }
  }
  if (include_ratings_and_colours) {
    ORVANE_TRY_ASSIGN(auto read, conn.prepare("SELECT rating FROM files WHERE id = ?1"));
    ORVANE_TRY_ASSIGN(auto write, conn.prepare("UPDATE files SET rating = ?1 WHERE id = ?2"));
    for (const auto& [old_id, rating] : snapshot.rating_rows) {
      auto new_id = snapshot.file_map.new_id(old_id);
      if (!new_id) continue;
      read.reset();
      ORVANE_TRY(read.bind(1, std::int64_t{*new_id}));
      ORVANE_TRY_ASSIGN(bool row, read.step());
      // The mapped file may have no row in this database; there is then nothing to update.
      if (!row) continue;
      ORVANE_TRY_ASSIGN(auto present, read.get_i64(0));
      // An equal rating needs no write, and so no undo entry. If 3 meets a carried 5, 5 is written
      // and 3 kept for undo.
      if (present == rating) continue;
      write.reset();
      ORVANE_TRY(write.bind(1, rating));
      ORVANE_TRY(write.bind(2, std::int64_t{*new_id}));
      ORVANE_TRY(write.execute());
      out.undo.ratings.emplace_back(std::int64_t{*new_id}, present);
      if (out.ratings_kept < 0xFFFFFFFFu) ++out.ratings_kept;
    }
    ORVANE_TRY_ASSIGN(auto colour_of, conn.prepare("SELECT color FROM dir_colors WHERE path = ?1"));
    ORVANE_TRY_ASSIGN(auto set_colour,
                  conn.prepare("INSERT OR REPLACE INTO dir_colors (path, color) VALUES (?1, ?2)"));
    // Colours are keyed by folder path, so they are written under the same path without going
    // through file_map.
    for (const auto& [path, colour] : snapshot.folder_colours) {
      colour_of.reset();
      ORVANE_TRY(colour_of.bind(1, std::string_view(path)));
      ORVANE_TRY_ASSIGN(bool row, colour_of.step());
      // Stays empty when the folder has no row or a null colour, and the undo entry then records
      // that there was no earlier colour.
      std::optional<std::string> present;
      if (row) {
        ORVANE_TRY_ASSIGN(present, colour_of.get_opt_text(0));
      }
      if (present && *present == colour) continue;
      set_colour.reset();
      ORVANE_TRY(set_colour.bind(1, std::string_view(path)));
      ORVANE_TRY(set_colour.bind(2, std::string_view(colour)));
      ORVANE_TRY(set_colour.execute());
      out.undo.folder_colors.emplace_back(path, std::move(present));
    }
  }
  // The outcome is returned only once the commit succeeds, so its undo lists never describe
  // changes that were rolled back.
  ORVANE_TRY(tx.commit());
  return out;
}

std::optional<std::string> repoint_smart_query(std::string_view query, std::uint32_t old_id,
                                               std::uint32_t new_id) {
  // nlohmann::json (not the ordered kind) writes keys in ascending byte order.
  auto doc = nlohmann::json::parse(query, nullptr, false);
  // Text that doesn't parse, or isn't an object, gives the same empty result as a query that needs
  // no change.
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  auto is_old = [&](const nlohmann::json& v) {
    // The reader stores every non-negative integer as unsigned.
    return v.is_number_unsigned() && v.get<std::uint64_t>() == old_id;
  };
  bool changed = false;
  if (auto ids = doc.find("libraryIds"); ids != doc.end() && ids->is_array() && !ids->empty()) {
    // Looks first, so a list without the old id keeps its elements exactly, repeats included.
    bool names_old = false;
    for (const auto& v : *ids) names_old = names_old || is_old(v);
    if (names_old) {
      nlohmann::json rebuilt = nlohmann::json::array();
      std::set<std::string> seen;
      for (const auto& v : *ids) {
        nlohmann::json e = is_old(v) ? nlohmann::json(new_id) : v;
        // Compares elements by their serialized text and keeps the first of each. With old id 5
        // and new id 7, [5, 7, 5, 9] becomes [7, 9].
        if (seen.insert(e.dump()).second) rebuilt.push_back(std::move(e));
      }
      *ids = std::move(rebuilt);
      changed = true;
    }
  }
  // Handled apart from the list, as a query may hold either key or both.
  if (auto id = doc.find("libraryId"); id != doc.end() && is_old(*id)) {
    *id = new_id;
    changed = true;
  }
  if (!changed) return std::nullopt;
  return doc.dump();
}

}  // namespace orvane::domain::transfer
