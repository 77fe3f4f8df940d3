/*
 * Keeps computed segment embeddings in one SQLite table that works as a disposable cache.
 * open_segments_db checks the database file, rebuilds it when it can't be used and falls back to
 * memory. segments_store_get returns a row only if everything it was computed from still matches,
 * and marks it as the newest; segments_store_put_locked replaces a row and then deletes the least
 * recently used ones until the total fits max_bytes. They share the store's connection and a
 * running byte total, which has a mutex of its own.
 */
#include "domain_segments/store.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <cstring>
#include <system_error>

#include "base/logging.h"
#include "domain_segments/codec.h"

namespace orvane::domain::segments {
namespace {

using infra::database::Connection;
using infra::database::OpenFlags;
using infra::database::SqliteError;
using infra::database::SqliteErrorKind;
using logging::Level;

// The primary key says whose value a row is, and the columns from base_extractor to root_hash say
// what it was computed from. chunk_hash alone may be NULL. There is no IF NOT EXISTS, so this text
// must run after the old tables are dropped, as reset_segments_schema does. The index serves both
// MAX(last_used) and the eviction order.
constexpr const char* kCreateTable =
    "CREATE TABLE audio_features (\n"
    "    library_uuid TEXT NOT NULL,\n"
    "    file_id INTEGER NOT NULL,\n"
    "    extractor_name TEXT NOT NULL,\n"
    "    extractor_version INTEGER NOT NULL,\n"
    "    value BLOB NOT NULL,\n"
    "    created_at INTEGER NOT NULL,\n"
    "    -- 有効性。読むときにすべて照合する。\n"
    "    base_extractor TEXT NOT NULL,\n"
    "    pooled_hash INTEGER NOT NULL,\n"
    "    size_bytes INTEGER NOT NULL,\n"
    "    modified_at INTEGER NOT NULL,\n"
    "    chunk_hash INTEGER,\n"
    "    full_gen_hwm INTEGER NOT NULL,\n"
    "    root_hash INTEGER NOT NULL,\n"
    "    -- 追い出しの順 (最終利用の通し番号。大きいほど新しい)。\n"
    "    last_used INTEGER NOT NULL,\n"
    "    PRIMARY KEY (library_uuid, file_id, extractor_name, extractor_version)\n"
    ");\n"
    "CREATE INDEX idx_segments_last_used ON audio_features(last_used);\n";

// Parameters 1 to 4 belong to the key and are filled by bind_key, so a statement that uses this
// text has to number its own from 5. The eviction query skips the first six characters, "WHERE ",
// to reuse the bare condition; a change to that prefix must change the offset too.
constexpr const char* kKeyWhere =
    "WHERE library_uuid = ?1 AND file_id = ?2 AND extractor_name = ?3 AND extractor_version = ?4";

// Separates a lock held elsewhere from real damage. open_segments_db deletes the file after any
// other error, so a code missing here would cost a healthy file that is merely busy.
bool is_held_by_another(const SqliteError& e) {
  return e.kind == SqliteErrorKind::Failure && (e.code == SQLITE_BUSY || e.code == SQLITE_LOCKED);
}

SegmentsDbError db_error(const SqliteError& e) { return {e.display(), is_held_by_another(e)}; }

// Name and version are constants of the build, so rows written by another extractor or version are
// simply not found. Binding stops at the first failure and returns it.
Result<void, SqliteError> bind_key(infra::database::Statement& st, const SegmentFileInfo& info) {
  if (auto r = st.bind(1, info.library_uuid); !r) return r;
  if (auto r = st.bind(2, info.file_id); !r) return r;
  if (auto r = st.bind(3, std::string_view(kSegmentsExtractor)); !r) return r;
  return st.bind(4, kSegmentsExtractorVersion);
}

std::string path_text(const std::filesystem::path& p) { return p.string(); }

}  // namespace

Result<std::int64_t, SqliteError> read_segments_user_version(Connection& conn) {
  return conn.query_i64("PRAGMA user_version");
}

// Drops every table, whatever its name, and creates the current schema in a single transaction, so
// a failure halfway leaves the earlier tables and version as they were.
Result<void, SqliteError> reset_segments_schema(Connection& conn) {
  // The names are collected in full and the SELECT goes out of scope before the batch runs,
  // because SQLite refuses to drop a table while a statement on the connection is still reading.
  std::vector<std::string> tables;
  {
    // SQLite's own tables are left out, since dropping them is an error and would fail the whole
    // batch.
    auto st = conn.prepare(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
    ORVANE_TRY(st);
    for (;;) {
      auto row = st->step();
      ORVANE_TRY(row);
      if (!*row) break;
      auto name = st->get_text(0);
      ORVANE_TRY(name);
      tables.push_back(std::move(*name));
    }
  }
  std::string batch = "BEGIN;";
  for (const auto& t : tables) {
    std::string quoted;
    // A double quote inside a quoted identifier is written twice: a table named a"b is dropped as
    // "a""b".
    for (char c : t) {
      quoted.push_back(c);
      if (c == '"') quoted.push_back('"');
    }
    batch += fmt::format("DROP TABLE IF EXISTS \"{}\";", quoted);
  }
  batch += kCreateTable;
  // The version is written inside the same transaction as the tables, so the new number can't
  // appear on a file that still has the old schema.
  batch += fmt::format("PRAGMA user_version = {}; COMMIT;", kSegmentsSchemaVersion);
  auto done = conn.execute_batch(batch);
  // A batch that stops at an error leaves its BEGIN open, and the next BEGIN on this connection
  // would then fail.
  if (!done) conn.rollback_if_open();
  return done;
}

// Returns a connection that is ready for use: integrity checked, journal mode requested, schema
// current. Every failure carries in_use, which tells open_segments_db whether it may delete the
// file.
Result<Connection, SegmentsDbError> check_segments_db(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return unexpected(SegmentsDbError{ec.message(), false});
  auto conn = Connection::open(path, OpenFlags::kCreate);
  if (!conn) return unexpected(db_error(conn.error()));
  // Set before the first query, so that a short lock by another connection is waited out for up to
  // five seconds and only a longer one is reported as in use.
  if (auto r = conn->set_busy_timeout_ms(5000); !r) return unexpected(db_error(r.error()));
  {
    auto st = conn->prepare("PRAGMA quick_check");
    if (!st) return unexpected(db_error(st.error()));
    auto row = st->step();
    if (!row) return unexpected(db_error(row.error()));
    std::string verdict;
    if (*row) {
      auto text = st->get_opt_text(0);
      if (!text) return unexpected(db_error(text.error()));
      verdict = text->value_or("");
    }
    if (verdict != "ok") return unexpected(SegmentsDbError{"quick_check: " + verdict, false});
  }
  {
    auto st = conn->prepare("PRAGMA journal_mode = 'WAL'");
    if (!st) return unexpected(db_error(st.error()));
    if (auto row = st->step(); !row) return unexpected(db_error(row.error()));
  }
  auto version = read_segments_user_version(*conn);
  if (!version) return unexpected(db_error(version.error()));
  // Any difference leads to a rebuild, for a newer version as well as an older one; nothing is
  // migrated.
  if (*version != kSegmentsSchemaVersion) {
    // A newly created database reports 0, so the message is kept for files that really held
    // another version.
    if (*version != 0) {
      logging::record(Level::Info, kLog,
                      "segments.db の版が違うため作り直します (区間はキャッシュ)",
                      {{"found", std::to_string(*version)},
                       {"expected", std::to_string(kSegmentsSchemaVersion)}});
    }
    if (auto r = reset_segments_schema(*conn); !r) return unexpected(db_error(r.error()));
  }
  return std::move(*conn);
}

// Hands back a connection whatever happens. If only the schema fails, the connection has no table,
// and later reads and writes end in ordinary SQLite errors.
Connection open_memory_segments_db() {
  auto conn = Connection::open(":memory:", OpenFlags::kCreate);
  if (!conn) {
    logging::record(Level::Warn, kLog, "メモリ上の segments の作成に失敗",
                    {{"error", conn.error().display()}});
    return Connection();
  }
  if (auto r = reset_segments_schema(*conn); !r) {
    logging::record(Level::Warn, kLog, "メモリ上の segments の作成に失敗",
                    {{"error", r.error().display()}});
  }
  return std::move(*conn);
}

// The result is never null. The file is tried once, deleted and tried a second time unless another
// connection holds it, and memory is the last resort; in_memory tells the caller which way it
// went.
std::unique_ptr<SegmentStore> open_segments_db(const std::optional<std::filesystem::path>& path) {
  auto store = std::make_unique<SegmentStore>();
  // Dereferences path, so it may be called only after the branch for a missing path has returned.
  auto to_memory = [&](const std::string& error) {
    logging::record(Level::Warn, kLog,
                    "segments.db を作り直せないため、この起動中はメモリ上に置きます",
                    {{"path", path_text(*path)}, {"error", error}});
    store->conn = open_memory_segments_db();
    store->in_memory = true;
  };
  // No path is a normal request for a store in memory, so nothing is logged.
  if (!path) {
    store->conn = open_memory_segments_db();
    store->in_memory = true;
    return store;
  }
  auto checked = check_segments_db(*path);
  if (checked) {
    store->conn = std::move(*checked);
    return store;
  }
  // Everything in the file can be computed again, so any failure throws it
  // away; only a file another connection is writing right now stays as it is
  // while this run keeps its cache in memory.
  if (checked.error().in_use) {
    to_memory(checked.error().text);
    return store;
  }
  logging::record(Level::Warn, kLog, "segments.db を開けないため作り直します (区間はキャッシュ)",
                  {{"path", path_text(*path)}, {"error", checked.error().text}});
  // The side files have to go together with the database: a leftover -wal or -journal could be
  // taken as belonging to the new file of the same name.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    std::filesystem::path file = path->string() + suffix;
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) continue;
    // remove also returns false without an error when the file has vanished since the exists call,
    // so only a set error code is logged. The loop goes on in either case and the second check
    // decides whether the path is usable.
    if (!std::filesystem::remove(file, ec) && ec) {
      logging::record(Level::Warn, kLog, "壊れた segments.db を消せない",
                      {{"path", path_text(file)}, {"error", ec.message()}});
    }
  }
  auto again = check_segments_db(*path);
  if (again) {
    store->conn = std::move(*again);
    return store;
  }
  to_memory(again.error().text);
  return store;
}

// An empty result means "compute it again", whether the row is missing, out of date, damaged or
// unreadable. The caller can't tell these apart; only the last two are logged.
std::optional<SegmentEmbeddings> segments_store_get(SegmentStore& store,
                                                    const SegmentFileInfo& info) {
  std::lock_guard lock(store.mutex);
  auto fail = [](const SqliteError& e) -> std::optional<SegmentEmbeddings> {
    logging::record(Level::Warn, kLog, "segments.db の読み出しに失敗 (計算し直します)",
                    {{"error", e.display()}});
    return std::nullopt;
  };
  auto st = store.conn.prepare_cached(
      std::string("SELECT value, base_extractor, pooled_hash, size_bytes, modified_at, chunk_hash, "
                  "full_gen_hwm, root_hash\n"
                  "FROM audio_features\n") +
      kKeyWhere);
  if (!st) return fail(st.error());
  if (auto b = bind_key(*st, info); !b) return fail(b.error());
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return std::nullopt;
  // The numbers follow the column order of the SELECT above, so the two must change together.
  // chunk_hash is read as optional because NULL is a legal value for it.
  auto value = st->get_blob(0);
  auto base = st->get_text(1);
  auto pooled = st->get_i64(2);
  auto size = st->get_i64(3);
  auto modified = st->get_i64(4);
  auto chunk = st->get_opt_i64(5);
  auto gen = st->get_i64(6);
  auto root = st->get_i64(7);
  // Picks out the first column that failed to read. This has to come before the comparison below,
  // which dereferences all of them.
  for (const auto* e : {value ? nullptr : &value.error(), base ? nullptr : &base.error(),
                        pooled ? nullptr : &pooled.error(), size ? nullptr : &size.error(),
                        modified ? nullptr : &modified.error(), chunk ? nullptr : &chunk.error(),
                        gen ? nullptr : &gen.error(), root ? nullptr : &root.error()}) {
    if (e) return fail(*e);
  }
  // One difference is enough to make the row stale. pooled_hash is unsigned but SQLite integers
  // are signed, so it is stored by its bits and cast back here: 2^64 - 1 is kept as -1. A NULL
  // chunk_hash matches only an info without one.
  const bool valid =
      *base == info.base_extractor && static_cast<std::uint64_t>(*pooled) == info.pooled_hash &&
      *size == info.size_bytes && *modified == info.modified_at && *chunk == info.chunk_hash &&
      *gen == info.full_gen_hwm && *root == info.root_hash;
  st->reset();
  if (!valid) return std::nullopt;
  std::vector<std::uint8_t> bytes(value->size());
  // An empty vector may give a null data pointer, which memcpy must not get even for zero bytes.
  if (!bytes.empty()) std::memcpy(bytes.data(), value->data(), bytes.size());
  auto decoded = decode_segment_value(bytes);
  // The damaged row stays in the table; the put that follows a new computation replaces it under
  // the same key.
  if (!decoded) {
    logging::record(Level::Warn, kLog, "segments.db の値が壊れているため作り直します",
                    {{"uuid", info.library_uuid}, {"file_id", std::to_string(info.file_id)}});
    return std::nullopt;
  }
  // Use is recorded as a serial number, not a time, so the order doesn't depend on the clock. With
  // rows at 3, 7 and 9, a hit on the first makes it 10, and 7 is then the next to be evicted.
  auto bump = store.conn.prepare_cached(
      std::string("UPDATE audio_features SET last_used = (SELECT COALESCE(MAX(last_used), 0) + 1 "
                  "FROM audio_features)\n") +
      kKeyWhere);
  Result<std::int64_t, SqliteError> bumped =
      bump ? Result<std::int64_t, SqliteError>(0) : unexpected(bump.error());
  if (bump) {
    if (auto b = bind_key(*bump, info); !b) {
      bumped = unexpected(b.error());
    } else {
      bumped = bump->execute();
    }
  }
  // A failed bump only leaves the row older in the eviction order, so the value that was read is
  // still returned.
  if (!bumped) {
    logging::record(Level::Warn, kLog, "segments.db の最終利用の更新に失敗",
                    {{"error", bumped.error().display()}});
  }
  return decoded;
}

// Takes only total_mutex itself. segments_store_get uses the same connection under store.mutex, so
// the caller must already hold that one.
Result<void, std::string> segments_store_put_locked(SegmentStore& store,
                                                    const SegmentFileInfo& info,
                                                    const SegmentEmbeddings& value,
                                                    std::int64_t now_secs) {
  auto& conn = store.conn;
  const auto bytes = encode_segment_value(value);
  auto err = [](const SqliteError& e) { return unexpected(e.display()); };

  // Size of the row about to be replaced, 0 if there is none. It must be read before the INSERT,
  // which removes that row, or the running total would count both.
  std::uint64_t old_length = 0;
  {
    auto st =
        conn.prepare_cached(std::string("SELECT LENGTH(value) FROM audio_features\n") + kKeyWhere);
    if (!st) return err(st.error());
    if (auto b = bind_key(*st, info); !b) return err(b.error());
    auto row = st->step();
    if (!row) return err(row.error());
    if (*row) {
      auto len = st->get_opt_i64(0);
      if (!len) return err(len.error());
      old_length = static_cast<std::uint64_t>(std::max<std::int64_t>(len->value_or(0), 0));
    }
    st->reset();
  }
  {
    // On a key that exists, REPLACE deletes the old row and inserts a new one, so all validity
    // columns are renewed along with the value. The subquery gives the row the highest last_used,
    // as a read would.
    auto st = conn.prepare_cached(
        "INSERT OR REPLACE INTO audio_features\n"
        "(library_uuid, file_id, extractor_name, extractor_version, value, created_at,\n"
        "base_extractor, pooled_hash, size_bytes, modified_at, chunk_hash, full_gen_hwm, "
        "root_hash, last_used)\n"
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13,\n"
        "(SELECT COALESCE(MAX(last_used), 0) + 1 FROM audio_features))");
    if (!st) return err(st.error());
    // bind_key fills 1 to 4 and the lines below 5 to 13. After a failure the remaining binds are
    // skipped and the first error is the one returned.
    Result<void, SqliteError> b = bind_key(*st, info);
    if (b)
      b = st->bind(5, std::span<const std::byte>(reinterpret_cast<const std::byte*>(bytes.data()),
                                                 bytes.size()));
    // A clock before the epoch is stored as 0.
    if (b) b = st->bind(6, std::max<std::int64_t>(now_secs, 0));
    if (b) b = st->bind(7, std::string_view(info.base_extractor));
    if (b) b = st->bind(8, static_cast<std::int64_t>(info.pooled_hash));
    if (b) b = st->bind(9, info.size_bytes);
    if (b) b = st->bind(10, info.modified_at);
    if (b) b = st->bind(11, info.chunk_hash);
    if (b) b = st->bind(12, info.full_gen_hwm);
    if (b) b = st->bind(13, info.root_hash);
    if (!b) return err(b.error());
    if (auto done = st->execute(); !done) return err(done.error());
  }

  std::lock_guard total_lock(store.total_mutex);
  std::uint64_t total = 0;
  if (store.total_bytes) {
    // The new size is added before the old one is taken off, so the unsigned value can't wrap: a
    // total of 1000 with a row growing from 300 to 500 gives 1500 - 300 = 1200.
    const std::uint64_t grown = *store.total_bytes + bytes.size();
    total = grown > old_length ? grown - old_length : 0;
  } else {
    // Runs when no total is known yet. The INSERT is already done, so the sum includes the new row
    // and needs no correction by old_length; COALESCE covers an empty table.
    auto sum = conn.query_i64("SELECT COALESCE(SUM(LENGTH(value)), 0) FROM audio_features");
    if (!sum) return err(sum.error());
    total = static_cast<std::uint64_t>(std::max<std::int64_t>(*sum, 0));
  }
  if (total > store.max_bytes) {
    struct Candidate {
      std::int64_t rowid, length;
    };
    std::vector<Candidate> candidates;
    {
      // Leaves out the row just written, so a value larger than max_bytes on its own still stays
      // while all others go. The list is read to its end before the first DELETE, so no row is
      // removed under an open SELECT.
      auto st =
          conn.prepare(std::string("SELECT rowid, LENGTH(value) FROM audio_features\nWHERE NOT (") +
                       (kKeyWhere + 6) + ")\nORDER BY last_used ASC");
      if (!st) return err(st.error());
      if (auto b = bind_key(*st, info); !b) return err(b.error());
      for (;;) {
        auto row = st->step();
        if (!row) return err(row.error());
        if (!*row) break;
        auto id = st->get_i64(0);
        auto len = st->get_opt_i64(1);
        if (!id) return err(id.error());
        if (!len) return err(len.error());
        candidates.push_back({*id, len->value_or(0)});
      }
    }
    std::size_t evicted = 0;
    for (const auto& c : candidates) {
      // Stops as soon as the total fits. With a limit of 1000, a total of 1200 and the oldest rows
      // at 150, 100 and 80 bytes, it falls to 1050 and then 950, so two rows go and the third
      // stays.
      if (total <= store.max_bytes) break;
      auto st = conn.prepare_cached("DELETE FROM audio_features WHERE rowid = ?1");
      if (!st) return err(st.error());
      if (auto b = st->bind(1, c.rowid); !b) return err(b.error());
      if (auto done = st->execute(); !done) return err(done.error());
      const auto len = static_cast<std::uint64_t>(std::max<std::int64_t>(c.length, 0));
      total = total > len ? total - len : 0;
      ++evicted;
    }
    logging::record(Level::Debug, kLog, "segments.db の容量上限で古い区間を追い出しました",
                    {{"evicted", std::to_string(evicted)}});
  }
  store.total_bytes = total;
  return {};
}

// Text for logs, for example ScratchItems([3, 7]). The return after the switch serves a kind
// outside the enum.
std::string debug_text(const SegmentPurgeTarget& t) {
  switch (t.kind) {
    case SegmentPurgeTarget::Kind::Library:
      return fmt::format("Library(\"{}\")", t.library_uuid);
    case SegmentPurgeTarget::Kind::AllLibraries:
      return "AllLibraries";
    case SegmentPurgeTarget::Kind::ScratchItems:
      return fmt::format("ScratchItems([{}])", fmt::join(t.scratch_ids, ", "));
    case SegmentPurgeTarget::Kind::ScratchAll:
      return "ScratchAll";
  }
  return "AllLibraries";
}

// Returns the sum of what the DELETE statements report. It sees the connection alone, so a store's
// total_bytes is not adjusted here.
Result<std::int64_t, SqliteError> delete_segment_rows(Connection& conn,
                                                      const SegmentPurgeTarget& t) {
  auto run = [&](const char* sql, std::string_view uuid,
                 std::optional<std::int64_t> id) -> Result<std::int64_t, SqliteError> {
    auto st = conn.prepare_cached(sql);
    ORVANE_TRY(st);
    if (auto b = st->bind(1, uuid); !b) return unexpected(b.error());
    // The second parameter is bound only when an id is given; statements without ?2 must pass
    // nullopt, since binding an index that doesn't exist is an error.
    if (id) {
      if (auto b = st->bind(2, *id); !b) return unexpected(b.error());
    }
    return st->execute();
  };
  switch (t.kind) {
    case SegmentPurgeTarget::Kind::Library:
      return run("DELETE FROM audio_features WHERE library_uuid = ?1", t.library_uuid,
                 std::nullopt);
    case SegmentPurgeTarget::Kind::AllLibraries:
      // Rows under the library name "scratch" are kept apart from real libraries, so clearing all
      // libraries leaves them and only the two scratch kinds remove them.
      return run("DELETE FROM audio_features WHERE library_uuid <> ?1", "scratch", std::nullopt);
    case SegmentPurgeTarget::Kind::ScratchAll:
      return run("DELETE FROM audio_features WHERE library_uuid = ?1", "scratch", std::nullopt);
    case SegmentPurgeTarget::Kind::ScratchItems: {
      std::int64_t deleted = 0;
      // One statement per id: an unknown id adds 0, and an empty list returns 0 without touching
      // the database. An error returns at once and loses the count of the ids handled before it.
      for (std::uint32_t id : t.scratch_ids) {
        auto n = run("DELETE FROM audio_features WHERE library_uuid = ?1 AND file_id = ?2",
                     "scratch", std::int64_t{id});
        if (!n) return n;
        deleted += *n;
      }
      return deleted;
    }
  }
  return 0;
}

}  // namespace orvane::domain::segments
