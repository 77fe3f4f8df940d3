#pragma once
// SQLite files that came from outside (a bundle's databases). They are opened
// defensively (no schema writes through pragmas, untrusted schema functions
// off, no triggers or views run) and their schema must hold only the tables,
// columns and indexes this program creates before anything reads, writes or
// attaches them.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "database/connection.h"
#include "domain_transfer/library_io_error.h"

namespace orvane::domain::transfer {

enum class StagedKind { Meta, Waveform, AudioFeatures };

// Opens `path` (which must exist) read-write on a connection of its own.
// Errors: Db.
[[nodiscard]] Result<infra::database::Connection, LibraryIoError> open_untrusted_database(
    const std::filesystem::path& path);

// Refuses any schema entry that this program's own database of that kind
// does not have: a trigger, a view, an unknown table, index or column.
// `label` ("meta.db", ...) names the file in the message.
[[nodiscard]] Result<void, LibraryIoError> check_schema_allow_list(infra::database::Connection& conn,
                                                                  StagedKind kind,
                                                                  std::string_view label);

// The largest version in the file's schema_migrations. Errors: Db (also
// when the table is missing).
[[nodiscard]] Result<std::int64_t, LibraryIoError> read_staged_version(
    infra::database::Connection& conn);

// After check_schema_allow_list: the schema must be exactly what this
// program's migrations make at `version` (audio_features.db, which has no
// versions: its one shape). A missing table or column, or one that the
// stored version does not have yet, is refused, so a file that would fail
// on its first use never becomes a library. Errors: Db, Message.
[[nodiscard]] Result<void, LibraryIoError> check_schema_at_version(
    infra::database::Connection& conn, StagedKind kind, std::string_view label,
    std::int64_t version);

// "PRAGMA quick_check", first row only. Error: Db, or Message
// "{label} を読み取れません。壊れた .ovlib の可能性があります。" (the row is logged).
[[nodiscard]] Result<void, LibraryIoError> quick_check_database(infra::database::Connection& conn,
                                                               std::string_view label);

// A relative path from a catalogue that came from outside may be used only
// when it stays below the root: not absolute, no drive or UNC form, no ".."
// segment (with either separator), no NUL, not empty.
bool is_safe_relative_path(std::string_view relative_path);

}  // namespace orvane::domain::transfer
