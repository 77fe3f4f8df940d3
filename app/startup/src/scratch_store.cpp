// scratch.db: opening, schema migrations and start-up clean-ups.
#include "startup/scratch_store.h"

#include <fmt/format.h>

#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <limits>
#include <set>

#include "base/durable_file.h"
#include "base/logging.h"
#include "base/unicode.h"
#include "domain_scratch/scratch_schema.h"
#include "platform/file_tree.h"

namespace orvane::startup {
namespace {

// Opens the SQLite store behind the scratch area, brings its schema up to date and reconciles its
// rows with the copies on disk. open_scratch_db makes the folders, opens the connection and runs
// the migrations, whose `fresh` result ends up in the store as created_fresh.
// clean_scratch_orphans reads that flag later to decide whether unknown folders may be moved away.
// A row and its copy are tied together by scratch_copy_path: "files", then the id in base 36, then
// the file name.
constexpr std::string_view kScratch = "orvane::scratch";
constexpr std::string_view kDb = "orvane::infra::database";
// Highest version this build can read and write. The migration loop uses `version - 1` as an index
// into the schema steps, so there has to be a step for every version up to this one.
constexpr std::int64_t kSchemaVersion = domain::scratch::kScratchSchemaSupported;

// Copied into a string at once, because SQLite may overwrite its own message buffer at the next
// call on the connection.
std::string errmsg(sqlite3* db) { return sqlite3_errmsg(db); }

Result<void, std::string> exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    // `err` can stay null on failure, so the connection's message stands in. The text is copied
    // before sqlite3_free releases it.
    std::string text = err ? err : errmsg(db);
    sqlite3_free(err);
    return unexpected(text);
  }
  return {};
}

// A prepared statement, finalised on scope exit.
class Stmt {
 public:
  // A failed prepare leaves `s_` null, which sqlite3_finalize accepts, so the destructor needs no
  // check. Callers test ok() before they step.
  Stmt(sqlite3* db, const char* sql) { ok_ = sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) == SQLITE_OK; }
  ~Stmt() { sqlite3_finalize(s_); }
  bool ok() const { return ok_; }
  sqlite3_stmt* get() { return s_; }

 private:
  sqlite3_stmt* s_ = nullptr;
  bool ok_ = false;
};

std::int64_t now_secs() {
  std::time_t t = std::time(nullptr);
  return t < 0 ? 0 : static_cast<std::int64_t>(t);
}

void saturating_add(std::uint32_t& n, std::uint64_t by = 1) {
  // Added in 64 bits so that the overflow can be seen: 4294967295 + 1 gives 4294967296 here and is
  // stored as 4294967295 instead of wrapping to 0.
  std::uint64_t sum = n + by;
  n = sum > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                      : static_cast<std::uint32_t>(sum);
}

// Canonical where possible, "/" separators, NFC: the form roots are compared in.
std::string comparable(const fs::path& p) {
  std::error_code ec;
  // Resolves the part of the path that exists and keeps the rest, so a folder not made yet still
  // compares. On an error the path is used as given.
  fs::path c = fs::weakly_canonical(p, ec);
  std::string s = (ec ? p : c).string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return to_nfc(s);
}

// Only a copy that is really gone (not there, or not a plain file) gives up
// its row; any other error reading it (an unreachable disk, a name the system
// refuses) keeps the row, or one bad moment would delete the user's sounds.
bool copy_is_gone(const fs::path& copy) {
  // lstat does not follow links, so a symbolic link in the copy's place counts as gone even when
  // its target is a regular file.
  struct stat st {};
  if (::lstat(copy.c_str(), &st) == 0) return !S_ISREG(st.st_mode);
  return errno == ENOENT || errno == ENOTDIR;
}

}  // namespace

SqliteConnection& SqliteConnection::operator=(SqliteConnection&& o) noexcept {
  // The guard keeps a self-assignment from closing the handle it is about to keep. Otherwise the
  // old handle is closed first and the source emptied, so that exactly one object closes the
  // database.
  if (this != &o) {
    if (db_) sqlite3_close_v2(db_);
    db_ = o.db_;
    o.db_ = nullptr;
  }
  return *this;
}

SqliteConnection::~SqliteConnection() {
  if (db_) sqlite3_close_v2(db_);
}

// Base 36 with the least significant digit found first and each later one put in front: 35 gives
// "z", 36 gives "10". Folder names on disk depend on this form, so changing it would make existing
// copies look like orphans.
std::string scratch_item_key(std::uint32_t id) {
  constexpr const char* kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
  if (id == 0) return "0";
  std::string out;
  while (id > 0) {
    out.insert(out.begin(), kDigits[id % 36]);
    id /= 36;
  }
  return out;
}

// Builds the path of a copy, or nothing when the stored name is not a plain file name. The
// explicit length 3 keeps the NUL in the set of refused characters; without it the view would end
// after the backslash.
std::optional<fs::path> scratch_copy_path(const fs::path& scratch_dir, std::uint32_t id,
                                          std::string_view file_name) {
  if (file_name.empty() || file_name == "." || file_name == ".." ||
      file_name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
    return std::nullopt;
  fs::path files = scratch_dir / "files";
  fs::path p = files / scratch_item_key(id) / std::string(file_name);
  if (p.lexically_normal().lexically_relative(files).native().starts_with("..")) return std::nullopt;
  return p;
}

// Applies the missing schema steps in order and records each in schema_migrations. `fresh` is set
// when no version was recorded, which also covers a database file that exists but was never
// migrated.
Result<void, std::string> migrate_scratch_schema(sqlite3* db, bool& fresh) {
  if (auto ok = exec(db,
                     "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, "
                     "applied_at INTEGER NOT NULL)");
      !ok)
    return ok;
  std::int64_t current = 0;
  {
    // MAX over an empty table is NULL, which COALESCE turns into 0. The inner block finalises the
    // statement before the migrations begin.
    Stmt s(db, "SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
    if (!s.ok() || sqlite3_step(s.get()) != SQLITE_ROW) return unexpected(errmsg(db));
    current = sqlite3_column_int64(s.get(), 0);
  }
  fresh = current == 0;
  // A database from a newer program is refused before any schema step runs, since its tables may
  // not mean what this build expects.
  if (current > kSchemaVersion) {
    return unexpected(fmt::format("{}.db の schema version {} はこのアプリ (対応 {}) より新しいため開けません",
                                  "scratch", current, kSchemaVersion));
  }
  const auto scripts = domain::scratch::scratch_schema_steps();
  // With version 2 recorded and 4 supported, this runs scripts[2] and scripts[3].
  for (std::int64_t v = current + 1; v <= kSchemaVersion; ++v) {
    // The step and its version row share one transaction. If the start is cut off between them,
    // neither remains and the next start repeats the step.
    if (auto ok = exec(db, "BEGIN DEFERRED"); !ok) return ok;
    auto applied = exec(db, scripts[v - 1]);
    if (applied) {
      // Lives only inside this block, so it is finalised before the COMMIT below.
      Stmt ins(db, "INSERT INTO schema_migrations (version, applied_at) VALUES (?1, ?2)");
      if (!ins.ok()) {
        applied = unexpected(errmsg(db));
      } else {
        sqlite3_bind_int64(ins.get(), 1, v);
        sqlite3_bind_int64(ins.get(), 2, now_secs());
        if (sqlite3_step(ins.get()) != SQLITE_DONE) applied = unexpected(errmsg(db));
      }
    }
    // A failed COMMIT lands in the same branch as a failed step and is rolled back, leaving
    // earlier versions in place.
    if (applied) applied = exec(db, "COMMIT");
    if (!applied) {
      (void)exec(db, "ROLLBACK");
      return applied;
    }
    logging::info(kDb, "applied {} schema migration v{}", "scratch", v);
  }
  return {};
}

void close_scratch_db(ScratchDb& store) {
  auto conn = store.conn.lock_ignoring_poison();
  // Moves the write-ahead log into the main file and cuts it to zero length; a failure here does
  // not prevent the close. After a first close the handle is null, so a repeated call skips this.
  if (conn->get()) sqlite3_exec(conn->get(), "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
  *conn = SqliteConnection();
}

// Any error before the return closes the connection through `conn`. Failing to get WAL mode is the
// exception: it is logged and the store still opens.
Result<std::unique_ptr<ScratchDb>, std::string> open_scratch_db(const fs::path& data_dir) {
  fs::path dir = data_dir / "scratch";
  std::error_code ec = create_owner_only_folders(dir);
  if (!ec) ec = create_owner_only_folders(dir / "files");
  if (ec) return unexpected("io error: " + ec.message());
  // Copies an earlier version left open to other users become the owner's.
  make_tree_owner_only(dir / "files");
  fs::path file = dir / "scratch.db";
  // Asked before the open, because SQLITE_OPEN_CREATE makes the file and the answer would then be
  // yes every time.
  bool existed = fs::exists(file, ec);
  // SQLite would block on a FIFO in the file's place, or read a device for ever.
  if (existed && !fs::is_regular_file(file, ec)) return unexpected(file.string() + ": not a regular file");
  sqlite3* raw = nullptr;
  // NOMUTEX leaves out SQLite's own serialising of this connection, so code sharing it has to hold
  // the lock in store.conn.
  int rc = sqlite3_open_v2(file.c_str(), &raw,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                               SQLITE_OPEN_NOMUTEX,
                           nullptr);
  // Takes ownership before `rc` is checked: SQLite usually hands back a handle even when the open
  // fails, and it still has to be closed.
  SqliteConnection conn(raw);
  if (rc != SQLITE_OK) return unexpected(raw ? errmsg(raw) : std::string(sqlite3_errstr(rc)));
  make_owner_only(file);
  // Off by default in SQLite and set per connection. The orphan clean-up relies on it for its
  // cascading deletes.
  if (auto ok = exec(raw, "PRAGMA foreign_keys = ON"); !ok) return unexpected(ok.error());
  {
    Stmt wal(raw, "PRAGMA journal_mode = WAL");
    bool is_wal = wal.ok() && sqlite3_step(wal.get()) == SQLITE_ROW &&
                  std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(wal.get(), 0))) == "wal";
    if (!is_wal) logging::warn(kDb, "journal_mode=WAL を適用できませんでした (保護モード無効のまま継続)");
  }
  bool fresh = false;
  if (auto migrated = migrate_scratch_schema(raw, fresh); !migrated) return unexpected(migrated.error());
  return std::make_unique<ScratchDb>(dir, std::move(conn), !existed || fresh);
}

// Works in three stages: purge what was set aside long ago, delete rows whose copy is gone, then
// set aside folders that no row names. Errors on single files are logged and passed over; a
// database error ends the run and is returned.
Result<ScratchCleanupCounts, std::string> clean_scratch_orphans(ScratchDb& store,
                                                               fs::file_time_type now,
                                                               const FolderLister& list) {
  ScratchCleanupCounts counts;
  const auto purge = remove_aged_aside_entries(store.dir / "orphaned", now, list);
  for (const auto& [name, error] : purge.failed) {
    logging::record(logging::Level::Warn, kScratch, "孤児のコピーを削除できませんでした",
                    {{"path", (store.dir / "orphaned" / name).string()}, {"error", error}});
  }
  counts.aged_removed = static_cast<std::uint32_t>(purge.removed.size());
  if (counts.aged_removed > 0) {
    logging::record(logging::Level::Info, kScratch, "退避から保管期間を過ぎた孤児のコピーを削除しました",
                    {{"removed", std::to_string(counts.aged_removed)}});
  }
  struct Row {
    std::int64_t id;
    std::string file_name;
  };
  std::vector<Row> rows;
  std::vector<std::int64_t> orphan_rows;
  {
    // Held while rows are read, checked and deleted, and released before the folder listing and
    // the moves.
    auto guard = store.conn.lock();
    if (!guard) return unexpected(std::string("scratch db mutex poisoned"));
    sqlite3* db = (*guard)->get();
    Stmt s(db, "SELECT id, file_name FROM items");
    if (!s.ok()) return unexpected(errmsg(db));
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
      const unsigned char* name = sqlite3_column_text(s.get(), 1);
      rows.push_back({sqlite3_column_int64(s.get(), 0), name ? reinterpret_cast<const char*>(name) : ""});
    }
    // A read that stopped early must not go on: the rows it missed would make their live copies
    // look like orphans.
    if (rc != SQLITE_DONE) return unexpected(errmsg(db));
    for (const auto& r : rows) {
      auto copy = scratch_copy_path(store.dir, static_cast<std::uint32_t>(r.id), r.file_name);
      // A row whose stored name gives no valid path goes as well, since no copy could be found
      // through it.
      if (!copy || copy_is_gone(*copy)) orphan_rows.push_back(r.id);
    }
    if (!orphan_rows.empty()) {
      // One transaction for all; the cascade takes metadata, waveforms and features along.
      if (auto b = exec(db, "BEGIN IMMEDIATE"); !b) return unexpected(b.error());
      Stmt del(db, "DELETE FROM items WHERE id = ?1");
      bool ok = del.ok();
      for (std::int64_t id : orphan_rows) {
        if (!ok) break;
        sqlite3_bind_int64(del.get(), 1, id);
        ok = sqlite3_step(del.get()) == SQLITE_DONE;
        // Counts the items rows alone; SQLite leaves cascaded deletes out of sqlite3_changes.
        saturating_add(counts.orphan_rows, static_cast<std::uint64_t>(sqlite3_changes(db)));
        // Needed before the next id can be bound to the same statement.
        sqlite3_reset(del.get());
      }
      if (!ok) {
        std::string e = errmsg(db);
        (void)exec(db, "ROLLBACK");
        return unexpected(e);
      }
      if (auto c = exec(db, "COMMIT"); !c) return unexpected(c.error());
    }
  }

  // With no rows to compare against, every folder would count as an orphan. After a lost or
  // recreated database those copies may be all that is left, so none is moved.
  if (store.created_fresh || rows.empty()) {
    logging::info(kScratch, "scratch.db が新しい・空のためコピーの孤児掃除を行いません");
  } else {
    std::set<fs::path> expected;
    // Uses the rows as read, including those just deleted. If id 36 lost its file, folder "10" is
    // still expected now and becomes an orphan in a later run.
    for (const auto& r : rows) expected.insert(store.dir / "files" / scratch_item_key(static_cast<std::uint32_t>(r.id)));
    auto listed = list(store.dir / "files");
    if (!listed) {
      logging::record(logging::Level::Warn, kScratch, "スクラッチの保存フォルダを読めませんでした (孤児掃除をスキップ)",
                      {{"error", listed.error()}});
    } else {
      // An entry the system cannot return is skipped; the others are still looked at.
      for (const auto& error : listed->unreadable) {
        saturating_add(counts.unreadable);
        logging::record(logging::Level::Warn, kScratch,
                        "スクラッチの保存フォルダの項目を読めませんでした (スキップ)", {{"error", error}});
      }
      std::vector<fs::path> orphans;
      for (const auto& p : listed->entries) {
        if (!expected.count(p)) orphans.push_back(p);
      }
      for (const auto& p : orphans) {
        // Set aside under a date instead of deleted; the purge at the top of a later run removes
        // it once it has aged.
        if (auto moved = move_aside_dated(p, store.dir / "orphaned", now); moved) {
          saturating_add(counts.orphan_files);
        } else {
          logging::record(logging::Level::Warn, kScratch, "孤児のコピーを退避できませんでした",
                          {{"path", p.string()}, {"error", moved.error()}});
        }
      }
      if (counts.unreadable > 0) {
        logging::record(logging::Level::Warn, kScratch,
                        "読めなかった項目があるため孤児掃除は一部のみ完了しました",
                        {{"unreadable", std::to_string(counts.unreadable)}});
      }
    }
  }
  if (counts.orphan_files > 0 || counts.orphan_rows > 0) {
    logging::record(logging::Level::Warn, kScratch,
                    "スクラッチの孤児を掃除しました (削除時の失敗 / アプリ外でのファイル操作の回収)",
                    {{"orphan_files", std::to_string(counts.orphan_files)},
                     {"orphan_rows", std::to_string(counts.orphan_rows)}});
  }
  return counts;
}

Result<std::uint32_t, std::string> reset_scratch_analysis_failures(ScratchDb& store) {
  auto guard = store.conn.lock();
  if (!guard) return unexpected(std::string("scratch db mutex poisoned"));
  sqlite3* db = (*guard)->get();
  // The WHERE clause keeps the count honest: with 3 marked rows among 100, sqlite3_changes gives
  // 3.
  if (auto ok = exec(db, "UPDATE items SET analyze_failed_at = NULL WHERE analyze_failed_at IS NOT NULL"); !ok)
    return unexpected(ok.error());
  std::uint32_t retried = 0;
  saturating_add(retried, static_cast<std::uint64_t>(sqlite3_changes(db)));
  return retried;
}

// Returns the first root that holds the scratch files, spelled as the caller gave it, not in its
// comparable form.
std::optional<std::string> scratch_files_inside_root(const fs::path& scratch_dir,
                                                     const std::vector<std::string>& roots) {
  std::string files = comparable(scratch_dir / "files");
  for (const auto& root : roots) {
    if (root.empty()) continue;
    std::string r = comparable(root);
    // The added "/" stops a match on half a name: root /a/lib does not contain /a/library/files.
    // The root "/" already ends in one.
    if (files == r || files.starts_with(r == "/" ? r : r + "/")) return root;
  }
  return std::nullopt;
}

}  // namespace orvane::startup
