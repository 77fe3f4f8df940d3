// Catalogue reads of the search service over the database layer.
#include "domain_search/catalogue_db.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <unordered_map>

#include "base/logging.h"
#include "base/result.h"
#include "database/files.h"
#include "database/libraries.h"
#include "domain_search/query_scope.h"
#include "side_by_side.h"

namespace orvane::domain::search {

using infra::database::Connection;
using infra::database::DbError;
using infra::database::Statement;
namespace db = infra::database::db;

namespace {

// The catalogue's mapped file row into the reply's own slot (moved, not copied).
void put_file_row(infra::database::LibraryFileRow&& r, FileRow& row) {
  row.library_id = static_cast<std::int32_t>(r.library_id);
  row.uuid = std::move(r.library_uuid);
  row.display_name = std::move(r.library_name);
  row.root = std::move(r.library_root);
  row.id = r.id;
  row.relative_path = std::move(r.relative_path);
  row.file_name = std::move(r.file_name);
  row.extension = std::move(r.extension);
  row.size_bytes = r.size_bytes;
  row.modified_at = r.modified_at;
  row.format_type = std::move(r.format_type);
  row.sample_rate = r.sample_rate;
  row.bit_depth = r.bit_depth;
  row.channels = r.channels;
  row.bit_rate = r.bit_rate;
  row.duration_ms = r.duration_ms;
  row.loop_start_sample = r.loop_start_sample;
  row.loop_end_sample = r.loop_end_sample;
  row.analyzed_at = r.analyzed_at;
  row.encoding = std::move(r.encoding);
  row.rating = r.rating;
}

// Ids read by one run of the page's statement.
constexpr std::size_t kIdsPerStatement = 50;

const std::string& chunk_statement() {
  static const std::string sql = [] {
    std::string out = "SELECT " + std::string(infra::database::kLibraryFileColumns) + " FROM lib.files f WHERE f.id IN (";
    for (std::size_t i = 0; i < kIdsPerStatement; ++i) out += (i ? ",?" : "?") + std::to_string(i + 1);
    return out + ") ORDER BY f.id";
  }();
  return sql;
}

// Rows from which a fetch reads its libraries side by side on the kept
// reader threads. A first page's 200 rows are read on the caller alone: on a
// busy machine, waking the readers for them cost more than they take to read
// (a first page's fetch took up to twice as long side by side).
constexpr std::size_t kRowsReadApart = 400;

}  // namespace

std::string placeholders(std::size_t n) {
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) out += i ? ",?" : "?";
  return out;
}

namespace {

// Library ids looked up by one run of the names' statement.
constexpr std::size_t kLibrariesPerStatement = 8;

// The names a result row carries of its library: one cached statement over
// up to eight libraries at a time, a page naming a handful. A statement parsed
// anew for each page cost more than reading the page's rows, and a point
// lookup per library a read transaction each.
Result<std::unordered_map<std::uint32_t, infra::database::LibraryBrief>, DbError> library_briefs(
    infra::database::Db& database, std::span<const std::uint32_t> ids) {
  using Briefs = std::unordered_map<std::uint32_t, infra::database::LibraryBrief>;
  static const std::string sql = [] {
    std::string out = "SELECT id, uuid, display_name, COALESCE(root_path, '') FROM libraries WHERE id IN (";
    for (std::size_t i = 0; i < kLibrariesPerStatement; ++i) out += (i ? ",?" : "?") + std::to_string(i + 1);
    return out + ")";
  }();
  return db::with_core(database, [&](Connection& conn) -> Result<Briefs, DbError> {
    Briefs out;
    out.reserve(ids.size());
    ORVANE_TRY_ASSIGN(auto stmt, conn.prepare_cached(sql));
    for (std::size_t at = 0; at < ids.size(); at += kLibrariesPerStatement) {
      const std::size_t n = std::min(kLibrariesPerStatement, ids.size() - at);
      stmt.reset();
      // A short list repeats its last id: the list is a set.
      for (std::size_t j = 0; j < kLibrariesPerStatement; ++j) {
        ORVANE_TRY(stmt.bind(static_cast<int>(j + 1), static_cast<std::int64_t>(ids[at + std::min(j, n - 1)])));
      }
      for (;;) {
        ORVANE_TRY_ASSIGN(bool hit, stmt.step());
        if (!hit) break;
        ORVANE_TRY_ASSIGN(std::int64_t id, stmt.get_i64(0));
        infra::database::LibraryBrief brief;
        ORVANE_TRY_ASSIGN(brief.uuid, stmt.get_text(1));
        ORVANE_TRY_ASSIGN(brief.display_name, stmt.get_text(2));
        ORVANE_TRY_ASSIGN(auto root, stmt.get_text_view(3));
        brief.root_path = infra::database::resolve_library_root(database.root_resolver(), brief.uuid, root)
                              .value_or("");
        out.emplace(static_cast<std::uint32_t>(id), std::move(brief));
      }
    }
    stmt.reset();
    return out;
  });
}

}  // namespace

Result<std::vector<FileRow>, DbError> fetch_files_by_keys(infra::database::Db& database,
                                                          std::span<const FileKey> keys) {
  std::vector<FileRow> out;
  if (keys.empty()) return out;
  // The keys sorted by library and id, each with its first place in the list:
  // one pass per library, and ascending ids walk the table's pages in order.
  struct Wanted {
    FileKey key;
    std::size_t place;
  };
  std::vector<Wanted> wanted;
  wanted.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) wanted.push_back({keys[i], i});
  std::sort(wanted.begin(), wanted.end(), [](const Wanted& a, const Wanted& b) {
    return a.key != b.key ? a.key < b.key : a.place < b.place;
  });
  // Each file once, at its first place.
  wanted.erase(std::unique(wanted.begin(), wanted.end(),
                           [](const Wanted& a, const Wanted& b) { return a.key == b.key; }),
               wanted.end());
  std::vector<std::uint32_t> library_ids;
  for (const Wanted& w : wanted) {
    if (library_ids.empty() || library_ids.back() != w.key.library_id) library_ids.push_back(w.key.library_id);
  }
  auto libraries = library_briefs(database, library_ids);
  if (!libraries) return unexpected(std::move(libraries).error());

  // Each library's keys as one group. Libraries are databases of their own,
  // each with its own connection, so a long list reads them side by side. A
  // row is built where it ends, at its key's first place in `out`, and marked
  // found there; the places left empty (a file not found, a key repeated) are
  // closed up at the end, so a page whose files are all there moves no row.
  struct Group {
    std::span<const Wanted> wanted;
    const infra::database::LibraryBrief* library;
    std::optional<DbError> failure;
  };
  std::vector<Group> groups;
  for (auto first = wanted.begin(); first != wanted.end();) {
    const std::uint32_t library_id = first->key.library_id;
    auto last = std::find_if(first, wanted.end(),
                             [&](const Wanted& w) { return w.key.library_id != library_id; });
    auto lib = libraries->find(library_id);
    if (lib != libraries->end()) groups.push_back({std::span<const Wanted>(first, last), &lib->second, std::nullopt});
    first = last;
  }
  out.resize(keys.size());
  std::vector<char> found(keys.size(), 0);
  auto read_group = [&](std::size_t g) {
    Group& group = groups[g];
    const std::uint32_t library_id = group.wanted.front().key.library_id;
    auto read = db::with_library(database, group.library->uuid, [&](Connection& conn) -> Result<void, DbError> {
      // One read transaction for all lookups, not a lock and unlock per row;
      // one cached statement over a chunk of ids at a time: a statement run
      // per row cost as much in its reset, bind and halt as in finding the row.
      // A library of one chunk reads in that statement's own transaction: a
      // BEGIN and COMMIT of their own cost a first page's read a tenth again.
      std::optional<infra::database::Transaction> tx;
      if (group.wanted.size() > kIdsPerStatement) {
        ORVANE_TRY_ASSIGN(auto begun, conn.begin());
        tx.emplace(std::move(begun));
      }
      ORVANE_TRY_ASSIGN(auto stmt, conn.prepare_cached(chunk_statement()));
      for (std::size_t at = 0; at < group.wanted.size();) {
        const std::size_t n = std::min(kIdsPerStatement, group.wanted.size() - at);
        stmt.reset();
        // A short chunk repeats its last id: the list is a set.
        for (std::size_t j = 0; j < kIdsPerStatement; ++j) {
          ORVANE_TRY(stmt.bind(static_cast<int>(j + 1), group.wanted[at + std::min(j, n - 1)].key.file_id));
        }
        // The rows come in ascending id, as the chunk's keys are.
        std::size_t next = at;
        const std::size_t end = at + n;
        for (;;) {
          ORVANE_TRY_ASSIGN(bool hit, stmt.step());
          if (!hit) break;
          ORVANE_TRY_ASSIGN(std::int64_t id, stmt.get_i64(0));
          while (next < end && group.wanted[next].key.file_id < id) ++next;
          if (next == end) break;
          if (group.wanted[next].key.file_id != id) continue;
          const Wanted& w = group.wanted[next++];
          auto mapped = infra::database::map_library_file_row(stmt, library_id, *group.library);
          if (!mapped) return unexpected(DbError(mapped.error()));
          // An id outside the rows' 32-bit range reads back as 0 and names no key.
          if (static_cast<std::int64_t>(mapped->id) != w.key.file_id) continue;
          put_file_row(std::move(*mapped), out[w.place]);
          found[w.place] = 1;
        }
        at = end;
      }
      stmt.reset();
      if (tx) ORVANE_TRY(tx->commit());
      return {};
    });
    if (!read) {
      // Nothing of a library that failed part-way.
      for (const Wanted& w : group.wanted) found[w.place] = 0;
      group.failure = std::move(read).error();
    }
  };
  if (wanted.size() >= kRowsReadApart) {
    run_side_by_side(groups.size(), read_group);
  } else {
    for (std::size_t g = 0; g < groups.size(); ++g) read_group(g);
  }
  for (const Group& group : groups) {
    if (!group.failure) continue;
    // A library cleared or deleted while its results are on screen.
    logging::record(logging::Level::Warn, "orvane::domain::search::ui",
                    "fetch_files_by_keys: library を skip (clear/delete 競合による per-lib DB 不在)",
                    {{"library_id", std::to_string(group.wanted.front().key.library_id)},
                     {"uuid", group.library->uuid},
                     {"error", group.failure->display()}});
  }
  std::size_t kept = 0;
  for (std::size_t place = 0; place < out.size(); ++place) {
    if (!found[place]) continue;
    if (kept != place) out[kept] = std::move(out[place]);
    ++kept;
  }
  out.erase(out.begin() + static_cast<std::ptrdiff_t>(kept), out.end());
  return out;
}

Result<CatalogueMark, DbError> rows_mark(infra::database::Db& database,
                                         std::span<const std::uint32_t> library_ids) {
  CatalogueMark mark;
  // Another connection's commit moves the data version, read in a statement
  // of its own so the connection looks at the file again; this connection's
  // own writes move only its count of changes. A library's files are its
  // connection's "lib" database; the libraries' rows are the core's.
  auto mark_of = [&mark](Connection& conn, const char* sql) -> Result<void, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, conn.prepare_cached(sql));
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    std::int64_t version = 0;
    if (row) {
      ORVANE_TRY_ASSIGN(version, stmt.get_i64(0));
    }
    stmt.reset();
    mark.push_back(version);
    mark.push_back(conn.total_changes());
    return {};
  };
  ORVANE_TRY(db::with_core(database,
                           [&](Connection& conn) { return mark_of(conn, "PRAGMA data_version"); }));
  auto libraries = library_briefs(database, library_ids);
  if (!libraries) return unexpected(std::move(libraries).error());
  for (std::uint32_t id : library_ids) {
    auto lib = libraries->find(id);
    // A library gone from the catalogue marks as none: its rows are gone too.
    if (lib == libraries->end()) {
      mark.push_back(-1);
      continue;
    }
    ORVANE_TRY(db::with_library(database, lib->second.uuid, [&](Connection& conn) {
      return mark_of(conn, "PRAGMA lib.data_version");
    }));
  }
  return mark;
}

Result<std::optional<std::vector<std::uint32_t>>, std::string> library_set_member_ids(
    infra::database::Db& database) {
  using Ids = std::vector<std::uint32_t>;
  auto active = db::with_core(database, [](Connection& c) -> Result<std::optional<std::string>, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare_cached("SELECT value FROM app_config WHERE key = ?1"));
    ORVANE_TRY(stmt.bind(1, std::string_view("active_library_set_uuid")));
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    if (!row) return std::optional<std::string>{};
    ORVANE_TRY_ASSIGN(auto value, stmt.get_text(0));
    return std::optional<std::string>(std::move(value));
  });
  if (!active) return unexpected(active.error().display());
  if (!*active) return std::optional<Ids>{};
  auto set_id = db::with_core(database, [&](Connection& c) -> Result<std::optional<std::int64_t>, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare_cached("SELECT id FROM library_sets WHERE uuid = ?1"));
    ORVANE_TRY(stmt.bind(1, std::string_view(**active)));
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    if (!row) return std::optional<std::int64_t>{};
    ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
    return std::optional<std::int64_t>(id);
  });
  if (!set_id) return unexpected(set_id.error().display());
  if (!*set_id) return unexpected(std::string("library set not found"));
  auto members = db::with_core(database, [&](Connection& c) -> Result<Ids, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare_cached(
        "SELECT library_id FROM library_set_members WHERE set_id = ?1 ORDER BY library_id"));
    ORVANE_TRY(stmt.bind(1, **set_id));
    Ids ids;
    for (;;) {
      ORVANE_TRY_ASSIGN(bool more, stmt.step());
      if (!more) break;
      ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
      ids.push_back(static_cast<std::uint32_t>(id));
    }
    return ids;
  });
  if (!members) return unexpected(members.error().display());
  return std::optional<Ids>(std::move(*members));
}

Result<std::vector<std::uint32_t>, DbError> organizing_folder_subtree(infra::database::Db& database,
                                                                      std::string_view folder_uuid) {
  return db::with_core(database, [&](Connection& c) -> Result<std::vector<std::uint32_t>, DbError> {
    // UNION, not UNION ALL: a folder reached twice is not walked again, so a
    // cycle in parent_folder_id ends the recursion.
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare_cached(
        "WITH RECURSIVE sub(id) AS ( SELECT id FROM organizing_folders WHERE uuid = ?1 UNION "
        "SELECT o.id FROM organizing_folders o JOIN sub ON o.parent_folder_id = sub.id ) "
        "SELECT l.id FROM libraries l WHERE l.parent_folder_id IN (SELECT id FROM sub)"));
    ORVANE_TRY(stmt.bind(1, folder_uuid));
    std::vector<std::uint32_t> ids;
    for (;;) {
      ORVANE_TRY_ASSIGN(bool more, stmt.step());
      if (!more) break;
      ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
      ids.push_back(static_cast<std::uint32_t>(id));
    }
    return ids;
  });
}

Result<std::optional<std::vector<std::uint32_t>>, DbError> organizing_folder_scope_ids(
    infra::database::Db& database, std::uint32_t folder_id) {
  using Ids = std::vector<std::uint32_t>;
  auto uuid = db::with_core(database, [&](Connection& c) -> Result<std::optional<std::string>, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare_cached("SELECT uuid FROM organizing_folders WHERE id = ?1"));
    ORVANE_TRY(stmt.bind(1, static_cast<std::int64_t>(folder_id)));
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    if (!row) return std::optional<std::string>{};
    ORVANE_TRY_ASSIGN(auto text, stmt.get_opt_text(0));
    return text;
  });
  if (!uuid) return unexpected(std::move(uuid).error());
  if (!*uuid) return std::optional<Ids>{};
  auto ids = organizing_folder_subtree(database, **uuid);
  if (!ids) return unexpected(std::move(ids).error());
  return std::optional<Ids>(std::move(*ids));
}

Result<std::vector<FileRow>, std::string> DbCatalogue::fetch_files_by_keys(
    std::span<const FileKey> keys) {
  auto rows = search::fetch_files_by_keys(db_, keys);
  if (!rows) return unexpected(rows.error().display());
  return std::move(*rows);
}

Result<CatalogueMark, std::string> DbCatalogue::rows_mark(
    std::span<const std::uint32_t> library_ids) {
  auto mark = search::rows_mark(db_, library_ids);
  if (!mark) return unexpected(mark.error().display());
  return std::move(*mark);
}

Result<std::optional<std::vector<std::uint32_t>>, std::string>
DbCatalogue::library_set_member_ids() {
  return search::library_set_member_ids(db_);
}

Result<std::optional<std::vector<std::uint32_t>>, std::string>
DbCatalogue::organizing_folder_scope_ids(std::uint32_t folder_id) {
  auto ids = search::organizing_folder_scope_ids(db_, folder_id);
  if (!ids) return unexpected(ids.error().display());
  return std::move(*ids);
}

Result<std::optional<std::uint32_t>, std::string> DbCatalogue::library_id_for_uuid(const std::string& uuid) {
  return library_id_by_uuid(db_, uuid);
}

Result<std::optional<std::string>, std::string> DbCatalogue::library_uuid_for_id(std::uint32_t id) {
  auto uuid = db::with_core(db_, [&](Connection& c) -> Result<std::optional<std::string>, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare_cached("SELECT uuid FROM libraries WHERE id = ?1"));
    ORVANE_TRY(stmt.bind(1, static_cast<std::int64_t>(id)));
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    if (!row) return std::optional<std::string>{};
    ORVANE_TRY_ASSIGN(auto v, stmt.get_text(0));
    return std::optional<std::string>(std::move(v));
  });
  if (!uuid) return unexpected(uuid.error().display());
  return std::move(*uuid);
}

}  // namespace orvane::domain::search
