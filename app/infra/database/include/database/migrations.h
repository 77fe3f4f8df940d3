#pragma once
// Schema migrations: every database file records its version in
// `schema_migrations` and is brought to the current schema by one runner, one
// "BEGIN DEFERRED" transaction per step. A file newer than the set is refused
// with SchemaTooNew and left untouched.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "database/connection.h"
#include "database/db.h"
#include "database/errors.h"

namespace orvane::infra::database {

// Code run inside a step's transaction after its SQL; it may fill the report.
using MigrationCode = std::function<Result<void, DbError>(Connection&, SmartUcsMigrationReport&)>;

struct MigrationStep {
  std::string_view sql;  // a batch; may be empty
  MigrationCode code;    // optional
};

struct MigrationSet {
  std::string_view name;  // core, analysis, undo, lib_meta, lib_waveform, ...
  std::vector<MigrationStep> steps;
};

// Applies the steps after the stored version, each in its own transaction with
// its schema_migrations row, logging "applied {} schema migration v{}" (INFO,
// DEBUG when `sandbox`). A failed step leaves nothing of itself; steps before
// it stay. The report is that of the code steps that ran (0/0 if none).
// Errors: Sqlite, a code step's DbError, SchemaTooNew (also for a stored
// version that does not fit 32 bits). Runs on the opening thread.
[[nodiscard]] Result<SmartUcsMigrationReport, DbError> run_migration_set(
    Connection& conn, const MigrationSet& set, bool sandbox);

// The version stored in a file: the largest schema_migrations.version, 0 when
// none (creates the table when missing).
[[nodiscard]] Result<std::int64_t, DbError> stored_schema_version(Connection& conn);

const MigrationSet& core_migrations();
const MigrationSet& analysis_migrations();
const MigrationSet& undo_migrations();
const MigrationSet& library_meta_migrations();
const MigrationSet& library_waveform_migrations();

[[nodiscard]] Result<SmartUcsMigrationReport, DbError> migrate_core_db(Connection& conn,
                                                                       bool sandbox);
[[nodiscard]] Result<void, DbError> migrate_analysis_db(Connection& conn, bool sandbox);
[[nodiscard]] Result<void, DbError> migrate_undo_db(Connection& conn, bool sandbox);
[[nodiscard]] Result<void, DbError> migrate_library_meta_db(Connection& conn, bool sandbox);
[[nodiscard]] Result<void, DbError> migrate_library_waveform_db(Connection& conn, bool sandbox);

// Two repairs around the core set for files whose step 11 was an earlier
// build's watch_enabled column.
[[nodiscard]] Result<void, DbError> repair_watch_enabled_migration(Connection& conn);
[[nodiscard]] Result<void, DbError> repair_tags_uuid(Connection& conn);

// The code of lib_meta step 7: stored paths and names to NFC; a path whose NFC
// form another row holds stays as it is (WARN).
[[nodiscard]] Result<void, DbError> normalize_library_paths_to_nfc(Connection& conn);

}  // namespace orvane::infra::database
