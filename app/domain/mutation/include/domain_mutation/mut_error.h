#pragma once
// The one error of every journalled change, whoever asked for it: a closed
// kind, a fixed English sentence for whoever reads the reply, and the
// offending input echoed back where one value was at fault. Unexpected
// failures become Internal through mut_internal_error, which logs the
// technical cause and keeps it out of the reply.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/errors.h"
#include "database/held_database.h"

namespace orvane::domain::mutation {

// Consumers choose by value; the order is fixed.
enum class MutErrorKind : std::uint8_t {
  Invalid = 0,
  NotFound = 1,
  Conflict = 2,
  Locked = 3,
  WrongKind = 4,
  Cycle = 5,
  OutOfRange = 6,
  TooMany = 7,
  Unavailable = 8,
  Refused = 9,
  RolledBack = 10,
  Partial = 11,
  Internal = 12,
  StoreFailed = 13,
  Busy = 14,
};
std::string_view mut_error_kind_name(MutErrorKind kind);

struct MutError {
  MutErrorKind kind = MutErrorKind::Internal;
  std::string_view message;  // a constant of the program, never formatted
  std::optional<std::string> echo;

  bool operator==(const MutError&) const = default;
  // MutError { kind: Conflict, message: "...", echo: Some("...") }
  std::string debug() const;
};

// The JSON-RPC code of a change another program kept waiting (Busy): one of
// the server's own codes, apart from the bridge's -32001 (the program cannot
// be reached), telling an assistant that the same call may be sent again.
inline constexpr int kMcpBusy = -32003;

MutError mut_error_with_echo(MutErrorKind kind, std::string_view message, std::string echo);
// The Internal message of a change a full disk stopped, whichever step it was.
inline constexpr std::string_view kDiskFull = "the disk of the data folder is full";
// The Internal message of a change that met a damaged page of core.db.
inline constexpr std::string_view kCoreDamaged = infra::database::kCoreDamagedSentence;

// The Internal message of a change that met a library's damaged catalogue.
inline constexpr std::string_view kCatalogueDamaged =
    "the library's catalogue (its meta.db) in Orvane's data folder is damaged (SQLite cannot read part of it), so "
    "nothing was changed in it";

// The Busy message of a change another program kept waiting past the busy
// timeout, naming the file it held.
inline constexpr std::string_view kCoreBusy =
    "core.db is held by another program (a backup tool or an sqlite3 shell, for example) for longer than Orvane "
    "waits (5 seconds), so nothing was changed; try again once it has let go";
inline constexpr std::string_view kAnalysisBusy =
    "analysis.db is held by another program (a backup tool or an sqlite3 shell, for example) for longer than Orvane "
    "waits (5 seconds), so nothing was changed; try again once it has let go";
inline constexpr std::string_view kUndoBusy =
    "undo.db is held by another program (a backup tool or an sqlite3 shell, for example) for longer than Orvane "
    "waits (5 seconds), so nothing was changed; try again once it has let go";
inline constexpr std::string_view kLibraryBusy =
    "core.db or the library's catalogue (its meta.db) is held by another program (a backup tool or an sqlite3 "
    "shell, for example) for longer than Orvane waits (5 seconds), so nothing was changed in it; try again once it "
    "has let go";
inline constexpr std::string_view kCatalogueBusy =
    "the library's catalogue (its meta.db) is held by another program (a backup tool or an sqlite3 shell, for "
    "example) for longer than Orvane waits (5 seconds), so nothing was changed in it; try again once it has let go";
// Busy with the message naming the held file, when the error (or its display
// text) is SQLite's busy error; a held catalogue's file ("libs/<uuid>/meta.db")
// is echoed.
std::optional<MutError> mut_busy_error(const infra::database::DbError& error);
std::optional<MutError> mut_busy_error(std::string_view detail);

// Internal with kCoreDamaged, or kCatalogueDamaged echoing the catalogue's
// file, when the detail says SQLite met a damaged page there (or the file was
// refused as damaged); nothing for any other cause.
std::optional<MutError> mut_damage_error(std::string_view detail);

// The reason a library could not be written, for the replies that list each
// library's failure: the busy sentence naming the held file (a catalogue by
// its place in the data folder, "libs/<uuid>/meta.db"), the damaged
// catalogue's naming its file the same way, or the full disk's;
// nothing for a cause the user cannot mend, which stays in the log.
std::optional<std::string> library_failure_reason(std::string_view detail);
// The same for the assistant, which is told no path: a held or damaged
// catalogue is "the library's catalogue (its meta.db)".
std::optional<std::string> library_failure_reason_for_assistant(std::string_view detail);

// The same cause as data, for a face that words it in its own language (the
// window): what kept the library from being written, and the file held.
enum class LibraryFailureKind { Held, DiskFull };
struct LibraryFailureCause {
  LibraryFailureKind kind = LibraryFailureKind::Held;
  // Held: the file another program holds, as the data folder names it
  // ("core.db", "libs/<uuid>/meta.db"); "core.db or libs/…" when SQLite
  // could not tell which of the two.
  std::string file;
};
std::optional<LibraryFailureCause> library_failure_cause(std::string_view detail);
// Whether every failure's detail is another program holding a database.
bool all_busy(const std::vector<std::string_view>& details);

// Logs WARN "変更系: 内部エラー" (error = detail, message) and returns Internal
// with `message`, or kDiskFull when the detail says the disk is full, or
// kCoreDamaged when core.db was found damaged (kCatalogueDamaged a library's
// catalogue, its file echoed), or Busy when another program
// held a database: the causes the user can mend are named.
MutError mut_internal_error(std::string_view message, std::string_view detail);
MutError mut_internal_error(std::string_view message, const infra::database::DbError& error);

}  // namespace orvane::domain::mutation
