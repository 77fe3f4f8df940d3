#pragma once
// The errors of database work (DbError) and of whole-library operations
// (LibraryError), each with the display text people see and a debug form for
// logs. Creating, displaying or converting them cannot fail.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "database/connection.h"
#include "database/damage.h"

namespace orvane::infra::database {

enum class RejectReason { NameTaken, Locked, Cycle };
std::string_view reject_reason_name(RejectReason reason);

struct LibraryMissing {
  std::string uuid;
};
struct OtherError {
  std::string text;
  int system_errno = 0;  // the system's error behind an I/O failure, 0: none
  // A library's database file that is damaged: the file, and what is wrong
  // with it for each face to word in its own language.
  std::string damaged_file = {};
  std::optional<Damage> damage = std::nullopt;
};
struct Rejected {
  RejectReason reason;
  std::string message;
};
struct SchemaTooNew {
  std::string db;  // migration set name: core, analysis, undo, lib_meta, lib_waveform
  std::uint32_t found = 0;
  std::uint32_t supported = 0;
};

// True when an error text says the disk or the user's quota is full (SQLite's
// SQLITE_FULL text, ENOSPC, EDQUOT), for errors that travel as display texts.
// The texts this layer forms name a system error in the C locale.
bool is_disk_full_text(std::string_view text);
// True when an error text says the data folder's disk cannot be read or
// written (SQLite's I/O error, a database file it cannot open).
bool is_storage_failure_text(std::string_view text);
// True for the system errors of a full disk or quota (ENOSPC, EDQUOT).
bool is_disk_full_errno(int error_number);

enum class DbErrorKind { Sqlite, LibraryMissing, Other, Rejected, SchemaTooNew };

// The error type of all database work. An SqliteError converts into the Sqlite
// variant implicitly, so `return unexpected(sqlite_error)` works in code that
// returns Result<T, DbError>.
class DbError {
 public:
  DbError(SqliteError e) : v_(std::move(e)) {}  // NOLINT: implicit on purpose
  DbError(LibraryMissing e) : v_(std::move(e)) {}
  DbError(OtherError e) : v_(std::move(e)) {}
  DbError(Rejected e) : v_(std::move(e)) {}
  DbError(SchemaTooNew e) : v_(std::move(e)) {}

  static DbError other(std::string text) { return DbError(OtherError{std::move(text)}); }
  // A library's database file that is damaged: "ライブラリのデータベースが壊れています ({file}): {reason}".
  static DbError damaged_library_file(std::string file, Damage damage);
  // An I/O failure met in database work: "io error: {}".
  static DbError io(std::string_view io_text);
  // The same for a system error: its text in the C locale, its code kept.
  static DbError io(const std::error_code& error);
  // What SQLite says of a write to a full disk ("sqlite error: database or
  // disk is full"), for work that is not tried while the disk has no room.
  static DbError disk_full();
  static DbError library_missing(std::string uuid) {
    return DbError(LibraryMissing{std::move(uuid)});
  }
  static DbError rejected(RejectReason reason, std::string message) {
    return DbError(Rejected{reason, std::move(message)});
  }

  DbErrorKind kind() const { return static_cast<DbErrorKind>(v_.index()); }
  const SqliteError* sqlite() const { return std::get_if<SqliteError>(&v_); }
  const LibraryMissing* library_missing() const { return std::get_if<LibraryMissing>(&v_); }
  const OtherError* other() const { return std::get_if<OtherError>(&v_); }
  const Rejected* rejected() const { return std::get_if<Rejected>(&v_); }
  const SchemaTooNew* schema_too_new() const { return std::get_if<SchemaTooNew>(&v_); }

  // "sqlite error: {}", "library not found (deleted): {}", the Other text, the
  // Rejected message, or "{}.db の schema version {} はこのアプリ (対応 {}) より新しいため開けません".
  std::string display() const;
  // Variant name and payload, for logs only.
  std::string debug() const;
  // True when the write failed because the disk (or the user's quota) is
  // full: SQLite's SQLITE_FULL, or an I/O failure whose system error is
  // ENOSPC or EDQUOT. Judged by the codes, never by the (localised) texts.
  bool is_disk_full() const;
  // True when the storage failed under the database (SQLite's disk I/O
  // error), not the data in it.
  bool is_storage_failure() const;

 private:
  std::variant<SqliteError, LibraryMissing, OtherError, Rejected, SchemaTooNew> v_;
};

struct InvalidRoot {
  std::string text;
};
struct NotFound {
  std::uint32_t library_id = 0;
};
struct Cancelled {};
struct EnumerationIncomplete {
  std::uint32_t walk_errors = 0;
  bool root_error = false;
};
struct FullGeneration {
  DbError error;
};

enum class LibraryErrorKind { InvalidRoot, NotFound, Cancelled, EnumerationIncomplete, Db,
                              FullGeneration };

// The error of operations on one library as a whole. A DbError converts into
// the Db variant implicitly; FullGeneration is only ever built explicitly.
class LibraryError {
 public:
  LibraryError(DbError e) : v_(std::move(e)) {}  // NOLINT: implicit on purpose
  LibraryError(SqliteError e) : v_(DbError(std::move(e))) {}
  LibraryError(InvalidRoot e) : v_(std::move(e)) {}
  LibraryError(NotFound e) : v_(e) {}
  LibraryError(Cancelled e) : v_(e) {}
  LibraryError(EnumerationIncomplete e) : v_(e) {}
  LibraryError(FullGeneration e) : v_(std::move(e)) {}

  LibraryErrorKind kind() const;
  const DbError* db() const { return std::get_if<DbError>(&v_); }
  const NotFound* not_found() const { return std::get_if<NotFound>(&v_); }

  std::string display() const;
  std::string debug() const;

 private:
  std::variant<InvalidRoot, NotFound, Cancelled, EnumerationIncomplete, DbError, FullGeneration>
      v_;
};

// The fields of a command-line error reply that this layer fills.
struct CmdError {
  std::string code;     // "internal"
  std::string message;  // "internal error: " + display text
};

// A LibraryError or DbError as the command line reports it.
CmdError to_internal_error(const LibraryError& error);
CmdError to_internal_error(const DbError& error);

}  // namespace orvane::infra::database
