/*
 * Writes plays and checks to the core database and trims both tables back to 2000 rows once they
 * pass 2200. add_checks and remove_checks share per_key_batch, which runs one statement per key in
 * a transaction and can run a last step before the commit. record_play inserts its single row
 * directly, and history_keys_since reads through read_core_keys.
 */
#include "history_store.h"

#include <fmt/format.h>

namespace orvane::commands::playback {
namespace {

using infra::database::Connection;
using infra::database::DbError;
using infra::database::SqliteError;
namespace db = infra::database::db;

// A table name cannot be a bound parameter, so it is formatted into the text; pass only fixed
// names. COUNT(*) yields one row even for an empty table, so one step is enough.
Result<std::int64_t, DbError> count_rows(Connection& c, std::string_view table) {
  auto stmt = c.prepare(fmt::format("SELECT COUNT(*) FROM {}", table));
  if (!stmt) return unexpected(DbError(stmt.error()));
  ORVANE_TRY(stmt->step());
  auto n = stmt->get_i64(0);
  if (!n) return unexpected(DbError(n.error()));
  return *n;
}

// Runs `sql` once per key with the key bound as ?1, ?2 (and `now` as ?3 when
// the statement takes it), inside one deferred transaction.
Result<void, DbError> per_key_batch(Connection& c, std::string_view sql,
                                    std::span<const SoundKey> keys,
                                    const std::function<Result<void, DbError>(Connection&)>& after,
                                    std::optional<std::int64_t> now) {
  // Every error return below leaves before the commit, which is what keeps a failed batch from
  // being stored in part.
  auto tx = c.begin();
  if (!tx) return unexpected(DbError(tx.error()));
  auto stmt = c.prepare(sql);
  if (!stmt) return unexpected(DbError(stmt.error()));
  for (const auto& [library, file] : keys) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    stmt->reset();
    ORVANE_TRY(stmt->bind(1, std::int64_t{library}));
    ORVANE_TRY(stmt->bind(2, std::int64_t{file}));
    if (now) ORVANE_TRY(stmt->bind(3, *now));
    ORVANE_TRY(stmt->execute());
  }
  // Runs before the commit, so the trim in add_checks succeeds or fails together with the inserts.
  if (after) {
    if (auto done = after(c); !done) return done;
  }
  ORVANE_TRY(tx->commit());
  return {};
}

}  // namespace

Result<std::vector<SoundKey>, DbError> history_keys_since(infra::database::Db& database,
                                                          std::int64_t since_secs) {
  return read_core_keys(
      database, "SELECT DISTINCT library_id, file_id FROM history_entries WHERE played_at >= ?1",
      since_secs);
}

Result<bool, DbError> record_play(infra::database::Db& database, SoundKey key, std::int64_t now) {
  return db::with_core_mut(database, [&](Connection& c) -> Result<bool, DbError> {
    auto insert = c.prepare(
        "INSERT INTO history_entries (library_id, file_id, played_at) VALUES (?1, ?2, ?3)");
    if (!insert) return unexpected(DbError(insert.error()));
    ORVANE_TRY(insert->bind(1, std::int64_t{key.first}));
    ORVANE_TRY(insert->bind(2, std::int64_t{key.second}));
    ORVANE_TRY(insert->bind(3, now));
    ORVANE_TRY(insert->execute());
    auto count = count_rows(c, "history_entries");
    ORVANE_TRY(count);
    // The gap between the limits spares most plays a delete: 2200 rows stay, the 2201st play
    // removes 201, and the next trim comes 201 plays later.
    if (*count <= kHistoryTrimAbove) return false;
    // The oldest rows are chosen by id, not by played_at, so a clock that was set back does not
    // change which go.
    auto trim = c.prepare(
        "DELETE FROM history_entries WHERE id IN (SELECT id FROM history_entries ORDER BY id ASC "
        "LIMIT ?1)");
    if (!trim) return unexpected(DbError(trim.error()));
    ORVANE_TRY(trim->bind(1, *count - kHistoryKeep));
    ORVANE_TRY(trim->execute());
    return true;
  });
}

Result<void, DbError> add_checks(infra::database::Db& database, std::span<const SoundKey> keys,
                                 std::int64_t now) {
  if (keys.empty()) return {};
  auto trim = [](Connection& c) -> Result<void, DbError> {
    auto count = count_rows(c, "check_entries");
    ORVANE_TRY(count);
    // The same threshold as for the history, written as the first count that trims. A batch that
    // brings the table to 2600 rows deletes 600.
    if (*count < kCheckTrimFrom) return {};
    // The exact reverse of the order in check_keys_existing, so the rows removed are those at the
    // end of the checked list.
    auto del = c.prepare(
        "DELETE FROM check_entries WHERE rowid IN (SELECT rowid FROM check_entries ORDER BY "
        "added_at ASC, rowid ASC LIMIT ?1)");
    if (!del) return unexpected(DbError(del.error()));
    ORVANE_TRY(del->bind(1, *count - kCheckKeep));
    ORVANE_TRY(del->execute());
    return {};
  };
  return db::with_core_mut(database, [&](Connection& c) {
    // A key that conflicts with a stored row is skipped and that row keeps its added_at, so
    // checking a sound again does not move it up.
    return per_key_batch(
        c, "INSERT OR IGNORE INTO check_entries (library_id, file_id, added_at) VALUES (?1, ?2, ?3)",
        keys, trim, now);
  });
}

Result<void, DbError> remove_checks(infra::database::Db& database, std::span<const SoundKey> keys) {
  if (keys.empty()) return {};
  return db::with_core_mut(database, [&](Connection& c) {
    // The statement has no ?3, so no time is passed; binding one would fail.
    return per_key_batch(c, "DELETE FROM check_entries WHERE library_id = ?1 AND file_id = ?2",
                         keys, nullptr, std::nullopt);
  });
}

Result<void, DbError> clear_table(infra::database::Db& database, bool history) {
  return db::with_core_mut(database, [&](Connection& c) -> Result<void, DbError> {
    ORVANE_TRY(c.execute_batch(history ? "DELETE FROM history_entries" : "DELETE FROM check_entries"));
    return {};
  });
}

}  // namespace orvane::commands::playback
