// The one migration runner and the two repairs around the core set.
#include "database/migrations.h"

#include <limits>

#include "base/clock.h"
#include "base/logging.h"
#include "base/result.h"
#include "db_state.h"

namespace orvane::infra::database {

namespace {

// Reads column 0 of the first row, with at most one parameter bound as ?1. A query that yields no
// row is an error, not 0, so the callers here ask for COUNT or COALESCE(MAX), which return one row
// even over an empty table.
Result<std::int64_t, DbError> query_i64(Connection& conn, std::string_view sql,
                                        std::optional<std::int64_t> param = std::nullopt) {
  ORVANE_TRY_ASSIGN(auto stmt, conn.prepare(sql));
  if (param) ORVANE_TRY(stmt.bind(1, *param));
  ORVANE_TRY_ASSIGN(bool row, stmt.step());
  if (!row) return unexpected(DbError(SqliteError::no_row()));
  ORVANE_TRY_ASSIGN(auto value, stmt.get_i64(0));
  return value;
}

// A plain INSERT on the primary key: a version already recorded fails here instead of having its
// time overwritten. apply_step calls it inside the step's transaction,
// repair_watch_enabled_migration on its own.
Result<void, DbError> record_version(Connection& conn, std::uint32_t version) {
  ORVANE_TRY_ASSIGN(auto stmt,
                conn.prepare("INSERT INTO schema_migrations (version, applied_at) VALUES (?1, ?2)"));
  ORVANE_TRY(stmt.bind(1, static_cast<std::int64_t>(version)));
  // A clock set before 1970 is stored as 0, not as a negative time.
  ORVANE_TRY(stmt.bind(2, std::max<std::int64_t>(0, now_unix_secs())));
  ORVANE_TRY(stmt.execute());
  return {};
}

// Each step holds its file for writing from its start, so another program's
// writer is waited for rather than refused at the step's first write.
Result<void, DbError> apply_step(Connection& conn, const MigrationStep& step,
                                 std::uint32_t version, SmartUcsMigrationReport& report) {
  ORVANE_TRY_ASSIGN(auto tx, conn.begin(TransactionKind::Immediate));
  ORVANE_TRY(conn.execute_batch(step.sql));
  // The optional code runs after the step's SQL, so it sees the new schema, and inside the same
  // transaction. The version row comes last: a step that fails anywhere before the commit is not
  // recorded as applied.
  if (step.code) ORVANE_TRY(step.code(conn, report));
  ORVANE_TRY(record_version(conn, version));
  ORVANE_TRY(tx.commit());
  return {};
}

}  // namespace

// Creates the version table when it is absent, so a new database reads as version 0 instead of
// failing. Asking for the version can therefore write to the file.
Result<std::int64_t, DbError> stored_schema_version(Connection& conn) {
  ORVANE_TRY(conn.execute_batch(
      "CREATE TABLE IF NOT EXISTS schema_migrations ("
      "version INTEGER PRIMARY KEY, applied_at INTEGER NOT NULL)"));
  // Only the highest number counts. With 12 recorded and 11 absent the answer is 12, and
  // run_migration_set will not go back for 11.
  return query_i64(conn, "SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
}

Result<SmartUcsMigrationReport, DbError> run_migration_set(Connection& conn,
                                                           const MigrationSet& set,
                                                           bool sandbox) {
  if (set.steps.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw std::logic_error("migration index overflow");
  }
  const auto supported = static_cast<std::uint32_t>(set.steps.size());
  ORVANE_TRY_ASSIGN(std::int64_t stored, stored_schema_version(conn));
  // A version that does not fit 32 bits is newer than anything we know, never
  // a small number after wrapping.
  if (stored < 0 || stored > std::numeric_limits<std::uint32_t>::max()) {
    // The number here serves only the error: a stored 4294967296 is reported as 4294967295.
    auto found = stored < 0 ? static_cast<std::uint32_t>(stored)
                            : std::numeric_limits<std::uint32_t>::max();
    return unexpected(DbError(SchemaTooNew{std::string(set.name), found, supported}));
  }
  const auto current = static_cast<std::uint32_t>(stored);
  // Refused before any step runs. An equal version passes, and the loop below then does nothing.
  if (current > supported) {
    return unexpected(DbError(SchemaTooNew{std::string(set.name), current, supported}));
  }
  SmartUcsMigrationReport report;
  // Versions count from 1, steps from 0. With 10 stored and 12 supported, steps[10] is applied as
  // v11 and steps[11] as v12. Reordering or inserting steps would change which SQL a recorded
  // number stands for.
  for (std::uint32_t k = current + 1; k <= supported; ++k) {
    auto applied = apply_step(conn, set.steps[k - 1], k, report);
    if (!applied) {
      // Steps that committed earlier in the loop stay applied, so the next run starts again at the
      // step that failed.
      conn.rollback_if_open();
      return unexpected(std::move(applied).error());
    }
    logging::log(sandbox ? logging::Level::Debug : logging::Level::Info, kLog,
                 "applied {} schema migration v{}", set.name, k);
  }
  return report;
}

Result<SmartUcsMigrationReport, DbError> migrate_core_db(Connection& conn, bool sandbox) {
  return run_migration_set(conn, core_migrations(), sandbox);
}

// Unlike the core set, the report is dropped here; a failure still reaches the caller.
Result<void, DbError> migrate_analysis_db(Connection& conn, bool sandbox) {
  ORVANE_TRY(run_migration_set(conn, analysis_migrations(), sandbox));
  return {};
}

Result<void, DbError> migrate_undo_db(Connection& conn, bool sandbox) {
  ORVANE_TRY(run_migration_set(conn, undo_migrations(), sandbox));
  return {};
}

Result<void, DbError> migrate_library_meta_db(Connection& conn, bool sandbox) {
  ORVANE_TRY(run_migration_set(conn, library_meta_migrations(), sandbox));
  return {};
}

Result<void, DbError> migrate_library_waveform_db(Connection& conn, bool sandbox) {
  ORVANE_TRY(run_migration_set(conn, library_waveform_migrations(), sandbox));
  return {};
}

// Records version 12 without running its step when the column is already there. It must come
// before run_migration_set, which then starts past 12.
Result<void, DbError> repair_watch_enabled_migration(Connection& conn) {
  ORVANE_TRY_ASSIGN(auto has_table,
                query_i64(conn,
                          "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = "
                          "'schema_migrations'"));
  // A new file has no version table, and the count and insert further down would fail on it.
  if (has_table == 0) return {};
  ORVANE_TRY_ASSIGN(auto has_column,
                query_i64(conn,
                          "SELECT COUNT(*) FROM pragma_table_info('libraries') WHERE name = "
                          "'watch_enabled'"));
  if (has_column == 0) return {};
  ORVANE_TRY_ASSIGN(auto has_row,
                query_i64(conn, "SELECT COUNT(*) FROM schema_migrations WHERE version = ?1", 12));
  if (has_row > 0) return {};
  logging::warn(kLog,
                "watch_enabled 既存を検出 (封印 watch ブランチ 011 実走 DB)。migration 012 "
                "を適用済み扱いに修復");
  ORVANE_TRY(record_version(conn, 12));
  return {};
}

// Covers a database whose recorded version is already past 11 while the column is absent:
// run_migration_set would not run that step again.
Result<void, DbError> repair_tags_uuid(Connection& conn) {
  ORVANE_TRY_ASSIGN(auto has_uuid,
                query_i64(conn,
                          "SELECT COUNT(*) FROM pragma_table_info('tags') WHERE name = 'uuid'"));
  if (has_uuid > 0) return {};
  logging::warn(kLog, "tags.uuid 欠落を検出 (watch ブランチ 011 番号衝突)。修復適用中…");
  // Index 10 is version 11. Only its SQL is run: no step code is called and no version row is
  // written.
  ORVANE_TRY(conn.execute_batch(core_migrations().steps[10].sql));
  return {};
}

}  // namespace orvane::infra::database
