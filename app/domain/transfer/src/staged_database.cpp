/*
 * Opens the SQLite databases of a bundle with restrictive settings and checks their structure and
 * integrity. The expected structure is not written out by hand: the program runs its own
 * migrations or table SQL in memory, reads the result back as a SchemaShape, and compares a staged
 * database with it. One check allows nothing beyond the current schema, and another compares
 * against the schema of one given version. A separate textual test judges relative paths.
 */
#include "domain_transfer/staged_database.h"

#include <sqlite3.h>

#include <map>
#include <mutex>
#include <set>

#include "base/logging.h"
#include "database/migrations.h"
#include "domain_transfer/bundle_writer.h"

namespace orvane::domain::transfer {
namespace dbs = infra::database;

namespace {

// Table name -> its columns; index name -> its table.
struct SchemaShape {
  std::map<std::string, std::set<std::string>> tables;
  std::map<std::string, std::string> indexes;
};

// Reads the master table first and the columns of each table afterwards. The reference databases
// and the staged ones both go through here, so their shapes are directly comparable.
Result<SchemaShape, dbs::SqliteError> read_shape(dbs::Connection& conn) {
  SchemaShape shape;
  auto st = conn.prepare("SELECT type, name, tbl_name FROM sqlite_master");
  ORVANE_TRY(st);
  std::vector<std::string> tables;
  for (;;) {
    auto row = st->step();
    ORVANE_TRY(row);
    if (!*row) break;
    std::string type = st->get_opt_text(0).value_or(std::nullopt).value_or("");
    std::string name = st->get_opt_text(1).value_or(std::nullopt).value_or("");
    std::string table = st->get_opt_text(2).value_or(std::nullopt).value_or("");
    if (type == "table") {
      // The bare index creates an empty entry, so the table is recorded before its columns are
      // read.
      shape.tables[name];
      tables.push_back(name);
    } else if (type == "index") {
      shape.indexes[name] = table;
    } else {
      // The control character keeps these entries apart from ordinary table names. A trigger "t1"
      // becomes the marker plus "trigger:t1", and no columns are read for it.
      shape.tables["\x01" + type + ":" + name];  // never allowed: triggers, views
    }
  }
  for (const auto& t : tables) {
    auto cols = conn.prepare("SELECT name FROM pragma_table_xinfo(?1)");
    ORVANE_TRY(cols);
    if (auto b = cols->bind(1, std::string_view(t)); !b) return unexpected(b.error());
    for (;;) {
      auto row = cols->step();
      ORVANE_TRY(row);
      if (!*row) break;
      shape.tables[t].insert(cols->get_opt_text(0).value_or(std::nullopt).value_or(""));
    }
  }
  return shape;
}

// What this program itself creates, built once from its own migrations.
const SchemaShape& reference_shape(StagedKind kind) {
  // call_once builds the three shapes a single time even with concurrent callers. A build that
  // fails leaves an empty shape for the rest of the process, and the allow list then refuses any
  // table of that kind.
  static std::once_flag once;
  static SchemaShape shapes[3];
  std::call_once(once, [] {
    auto build = [](auto&& create) {
      auto conn = dbs::Connection::open(":memory:", dbs::OpenFlags::kCreate);
      SchemaShape out;
      if (!conn) return out;
      if (!create(*conn)) return out;
      return read_shape(*conn).value_or(SchemaShape{});
    };
    shapes[0] = build([](dbs::Connection& c) { return bool(dbs::migrate_library_meta_db(c, true)); });
    shapes[1] = build([](dbs::Connection& c) { return bool(dbs::migrate_library_waveform_db(c, true)); });
    shapes[2] = build([](dbs::Connection& c) { return bool(c.execute_batch(kAudioFeaturesTableSql)); });
  });
  // The slots are indexed by the numeric value of StagedKind, so their order above must follow the
  // enumerators.
  return shapes[static_cast<int>(kind)];
}

// What this program's own migrations make of an empty file at `version`,
// built once per kind and version. None for a version the set does not have.
const SchemaShape* shape_at_version(StagedKind kind, std::int64_t version) {
  // Entries are added but not removed, and a std::map does not move its elements on insertion, so
  // the returned pointers stay valid after the mutex is released.
  static std::mutex mutex;
  static std::map<std::pair<int, std::int64_t>, SchemaShape> shapes;
  // This kind is built from a single table statement and not from migrations, so version is
  // ignored.
  if (kind == StagedKind::AudioFeatures) return &reference_shape(kind);
  const dbs::MigrationSet& set =
      kind == StagedKind::Meta ? dbs::library_meta_migrations() : dbs::library_waveform_migrations();
  // The range is checked before version is used as an iterator offset into the steps.
  if (version < 1 || version > static_cast<std::int64_t>(set.steps.size())) return nullptr;
  std::lock_guard lock(mutex);
  const auto key = std::make_pair(static_cast<int>(kind), version);
  if (auto found = shapes.find(key); found != shapes.end()) return &found->second;
  // Version 3 of a five-step set runs just the first three steps, which gives the schema as it
  // stood then.
  dbs::MigrationSet first{set.name, {set.steps.begin(), set.steps.begin() + version}};
  SchemaShape shape;
  if (auto conn = dbs::Connection::open(":memory:", dbs::OpenFlags::kCreate)) {
    if (dbs::run_migration_set(*conn, first, true)) shape = read_shape(*conn).value_or(SchemaShape{});
  }
  // A failed build is cached as an empty shape, which check_schema_at_version reports as an
  // unsupported version.
  return &shapes.emplace(key, std::move(shape)).first->second;
}

LibraryIoError schema_refusal(std::string_view label, const std::string& what) {
  return LibraryIoError::message(std::string(label) + " に想定外のスキーマ要素 '" + what +
                                 "' が含まれています。壊れた .ovlib の可能性があります。");
}

}  // namespace

// Opens an existing file without creating one, and applies the limits before handing the
// connection out, so that later queries already run under them.
Result<dbs::Connection, LibraryIoError> open_untrusted_database(const std::filesystem::path& path) {
  auto conn = dbs::Connection::open(path, dbs::OpenFlags::kNoCreate);
  if (!conn) return unexpected(LibraryIoError(conn.error()));
  sqlite3* raw = conn->raw();
  // Receives the resulting state of each setting. The argument before it is the value being set.
  int off = 0;
  // Defensive mode blocks SQL that could corrupt the file, such as direct writes to the schema
  // table. The calls after it restrict the functions a schema may call and switch off triggers,
  // views and extension loading.
  sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, &off);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &off);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, &off);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_VIEW, 0, &off);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, &off);
  // cell_size_check makes SQLite examine b-tree pages more closely as they are read, so damage
  // shows up earlier.
  if (auto ok = conn->execute_batch("PRAGMA trusted_schema = OFF; PRAGMA cell_size_check = ON;"); !ok) {
    return unexpected(LibraryIoError(ok.error()));
  }
  return std::move(*conn);
}

// Compares one way only: whatever the file has must be known, but it may lack things. A database
// from an older version thus passes, while one extra column is refused.
Result<void, LibraryIoError> check_schema_allow_list(dbs::Connection& conn, StagedKind kind,
                                                    std::string_view label) {
  auto shape = read_shape(conn);
  if (!shape) return unexpected(LibraryIoError(shape.error()));
  const SchemaShape& allowed = reference_shape(kind);
  for (const auto& [table, columns] : shape->tables) {
    // Drops the marker so that the message shows a readable name such as "trigger:t1".
    if (!table.empty() && table[0] == '\x01') return unexpected(schema_refusal(label, table.substr(1)));
    auto known = allowed.tables.find(table);
    if (known == allowed.tables.end()) return unexpected(schema_refusal(label, "table:" + table));
    for (const auto& c : columns) {
      if (!known->second.count(c)) return unexpected(schema_refusal(label, "column:" + table + "." + c));
    }
  }
  for (const auto& [index, table] : shape->indexes) {
    auto known = allowed.indexes.find(index);
    // SQLite names the indexes behind UNIQUE and PRIMARY KEY constraints itself, for example
    // sqlite_autoindex_files_1. They are matched by prefix, without comparing the number, provided
    // the table is known.
    bool auto_index = index.rfind("sqlite_autoindex_" + table + "_", 0) == 0 && allowed.tables.count(table);
    // A named index must also belong to the same table as in the reference.
    if (!auto_index && (known == allowed.indexes.end() || known->second != table)) {
      return unexpected(schema_refusal(label, "index:" + index));
    }
  }
  return {};
}

Result<std::int64_t, LibraryIoError> read_staged_version(dbs::Connection& conn) {
  // MAX over an empty table is NULL, which becomes 0. A database without this table fails at
  // prepare and yields an error.
  auto st = conn.prepare("SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
  if (!st) return unexpected(LibraryIoError(st.error()));
  auto row = st->step();
  if (!row) return unexpected(LibraryIoError(row.error()));
  if (!*row) return unexpected(LibraryIoError(dbs::SqliteError::no_row()));
  auto n = st->get_i64(0);
  if (!n) return unexpected(LibraryIoError(n.error()));
  return *n;
}

// Compares tables and columns both ways, so version must be the one the database has at this
// moment. A column that a later migration adds is a mismatch here even though the allow list
// accepts it.
Result<void, LibraryIoError> check_schema_at_version(dbs::Connection& conn, StagedKind kind,
                                                     std::string_view label, std::int64_t version) {
  const SchemaShape* expected = shape_at_version(kind, version);
  if (!expected || expected->tables.empty()) {
    return unexpected(LibraryIoError::message(std::string(label) + " の schema version (" +
                                              std::to_string(version) + ") が対応外です"));
  }
  auto shape = read_shape(conn);
  if (!shape) return unexpected(LibraryIoError(shape.error()));
  auto missing = [&](const std::string& what) {
    return unexpected(LibraryIoError::message(std::string(label) + " に必要なスキーマ要素 '" + what +
                                              "' がありません。壊れた .ovlib の可能性があります。"));
  };
  auto mismatch = [&](const std::string& what) {
    return unexpected(LibraryIoError::message(std::string(label) + " のスキーマ要素 '" + what +
                                              "' が schema version (" + std::to_string(version) +
                                              ") と一致しません。壊れた .ovlib の可能性があります。"));
  };
  // This pass finds what the file lacks and the next one what it has in excess, so a file with
  // both faults is reported as missing an element.
  for (const auto& [table, columns] : expected->tables) {
    auto found = shape->tables.find(table);
    if (found == shape->tables.end()) return missing("table:" + table);
    for (const auto& c : columns) {
      if (!found->second.count(c)) return missing("column:" + table + "." + c);
    }
  }
  for (const auto& [table, columns] : shape->tables) {
    auto known = expected->tables.find(table);
    if (known == expected->tables.end()) return mismatch("table:" + table);
    for (const auto& c : columns) {
      if (!known->second.count(c)) return mismatch("column:" + table + "." + c);
    }
  }
  // Indexes are compared one way: an unexpected one is refused, an absent one is not reported.
  for (const auto& [index, table] : shape->indexes) {
    const bool auto_index = index.rfind("sqlite_autoindex_" + table + "_", 0) == 0;
    if (!auto_index && !expected->indexes.count(index)) return mismatch("index:" + index);
  }
  return {};
}

// An intact database gives a single row "ok", so the first row decides. No row or an unreadable
// one leaves an empty text and is refused too.
Result<void, LibraryIoError> quick_check_database(dbs::Connection& conn, std::string_view label) {
  auto st = conn.prepare("PRAGMA quick_check");
  if (!st) return unexpected(LibraryIoError(st.error()));
  auto row = st->step();
  if (!row) return unexpected(LibraryIoError(row.error()));
  std::string first = *row ? st->get_opt_text(0).value_or(std::nullopt).value_or("") : "";
  if (first == "ok") return {};
  // SQLite's check rows ("*** in database main *** On tree page …") say
  // nothing to the user: the file is refused as damaged, like one SQLite
  // cannot open, and the rows are kept in the log.
  logging::record(logging::Level::Warn, "orvane::domain::library_io::import",
                  "ライブラリ取り込み: 同梱データベースの整合性検査に失敗しました",
                  {{"database", std::string(label)}, {"check", first}});
  return unexpected(LibraryIoError::message(std::string(label) + " を読み取れません。壊れた .ovlib の可能性があります。"));
}

// Judges the text alone and does not touch the disk. Both separators count on every platform, so
// "a\..\b" is refused like "a/../b", while "a..b" passes because only a whole component ".." is
// rejected.
bool is_safe_relative_path(std::string_view p) {
  // An embedded NUL would end the path early in C interfaces, so the name checked would differ
  // from the name opened.
  if (p.empty() || p.find('\0') != std::string_view::npos) return false;
  if (p[0] == '/' || p[0] == '\\') return false;                      // absolute, UNC
  if (p.size() >= 2 && p[1] == ':') return false;                     // drive form
  std::size_t start = 0;
  // For "a/..", start is 0 and then 2, and the second piece is "..". After a trailing slash the
  // last piece is empty and is accepted.
  while (start <= p.size()) {
    std::size_t end = p.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = p.size();
    if (p.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace orvane::domain::transfer
