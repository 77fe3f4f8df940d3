/*
 * Turns raw database failure text and DbError values into MutErrors and readable sentences.
 * Recognition is left to the infra::database helpers; the functions here choose the wording and
 * the order of precedence. mut_busy_error and mut_damage_error are the shared classifiers, and
 * mut_internal_error tries both before it settles for the caller's message. The library_failure
 * functions return a sentence or a structured cause instead, or none when nothing is recognised.
 */
#include "domain_mutation/mut_error.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "base/logging.h"
#include "database/held_database.h"

namespace orvane::domain::mutation {

namespace {

constexpr std::string_view kLog = "orvane::domain::mutation";

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

}  // namespace

std::string_view mut_error_kind_name(MutErrorKind kind) {
  // The position is the enumerator's numeric value, so 1 gives NotFound and 14 gives Busy; a
  // change to the enum's order must be made here too. Values of 15 and up read Unknown instead of
  // running past the array.
  static constexpr std::array<std::string_view, 15> kNames = {
      "Invalid", "NotFound", "Conflict", "Locked", "WrongKind", "Cycle", "OutOfRange",
      "TooMany", "Unavailable", "Refused", "RolledBack", "Partial", "Internal", "StoreFailed", "Busy"};
  auto index = static_cast<std::size_t>(kind);
  return index < kNames.size() ? kNames[index] : "Unknown";
}

std::string MutError::debug() const {
  return fmt::format("MutError {{ kind: {}, message: {}, echo: {} }}", mut_error_kind_name(kind),
                     debug_quoted(message), echo ? "Some(" + debug_quoted(*echo) + ")" : std::string("None"));
}

MutError mut_error_with_echo(MutErrorKind kind, std::string_view message, std::string echo) {
  return MutError{kind, message, std::move(echo)};
}

namespace {

MutError busy_on(infra::database::HeldDatabase held) {
  using infra::database::HeldDatabase;
  const std::string_view message = held == HeldDatabase::Analysis        ? kAnalysisBusy
                                   : held == HeldDatabase::Undo          ? kUndoBusy
                                   : held == HeldDatabase::CoreOrLibrary ? kLibraryBusy
                                   : held == HeldDatabase::Library       ? kCatalogueBusy
                                                                         : kCoreBusy;
  return MutError{MutErrorKind::Busy, message, std::nullopt};
}

}  // namespace

std::optional<MutError> mut_busy_error(const infra::database::DbError& error) {
  if (auto held = infra::database::held_database(error)) return busy_on(*held);
  return std::nullopt;
}

std::optional<MutError> mut_busy_error(std::string_view detail) {
  auto held = infra::database::held_database_in(detail);
  if (!held) return std::nullopt;
  MutError out = busy_on(*held);
  // The text form can name the catalogue file, which the DbError form does not do; the echo stays
  // none when no held catalogue is found in the text.
  out.echo = infra::database::held_catalogue_in(detail);
  return out;
}

std::optional<MutError> mut_damage_error(std::string_view detail) {
  if (infra::database::damaged_file_in(detail) == "core.db") return MutError{MutErrorKind::Internal, kCoreDamaged, std::nullopt};
  if (auto file = infra::database::damaged_catalogue_in(detail)) return MutError{MutErrorKind::Internal, kCatalogueDamaged, file};
  return std::nullopt;
}

std::optional<std::string> library_failure_reason(std::string_view detail) {
  // Asked before mut_busy_error, because this sentence names the held file, while the generic busy
  // message used further down drops the echo that carries the name.
  if (auto file = infra::database::held_catalogue_in(detail)) {
    return fmt::format("the library's catalogue ({} in Orvane's data folder) is held by another program (a backup "
                       "tool or an sqlite3 shell, for example) for longer than Orvane waits (5 seconds), so nothing "
                       "was changed in it; try again once it has let go",
                       *file);
  }
  if (auto file = infra::database::damaged_catalogue_in(detail)) {
    return fmt::format("the library's catalogue ({} in Orvane's data folder) is damaged (SQLite cannot read part of "
                       "it), so nothing was changed in it; quit Orvane and put it back from a backup of the data folder",
                       *file);
  }
  if (auto busy = mut_busy_error(detail)) return std::string(busy->message);
  if (infra::database::is_disk_full_text(detail)) return std::string(kDiskFull);
  return std::nullopt;
}

std::optional<std::string> library_failure_reason_for_assistant(std::string_view detail) {
  // Uses the short fixed messages and drops a file name held in the echo. Going through
  // mut_damage_error means that a damaged core.db is recognised as well.
  if (auto busy = mut_busy_error(detail)) return std::string(busy->message);
  if (auto damaged = mut_damage_error(detail)) return std::string(damaged->message);
  if (infra::database::is_disk_full_text(detail)) return std::string(kDiskFull);
  return std::nullopt;
}

std::optional<LibraryFailureCause> library_failure_cause(std::string_view detail) {
  using infra::database::HeldDatabase;
  // A catalogue is reported by its own file name; the fixed names below serve the other held
  // databases. Damage is not a cause here, so a text that speaks only of damage gives none.
  if (auto file = infra::database::held_catalogue_in(detail)) return LibraryFailureCause{LibraryFailureKind::Held, *file};
  if (auto held = infra::database::held_database_in(detail)) {
    const std::string_view file = *held == HeldDatabase::Analysis        ? "analysis.db"
                                  : *held == HeldDatabase::Undo          ? "undo.db"
                                  : *held == HeldDatabase::CoreOrLibrary ? "core.db / meta.db"
                                  : *held == HeldDatabase::Library       ? "meta.db"
                                                                         : "core.db";
    return LibraryFailureCause{LibraryFailureKind::Held, std::string(file)};
  }
  if (infra::database::is_disk_full_text(detail)) return LibraryFailureCause{LibraryFailureKind::DiskFull, {}};
  return std::nullopt;
}

bool all_busy(const std::vector<std::string_view>& details) {
  // all_of is true for an empty range, so the emptiness check keeps a list without failures from
  // counting as all busy.
  return !details.empty() && std::all_of(details.begin(), details.end(), [](std::string_view detail) {
    return infra::database::held_database_in(detail).has_value();
  });
}

MutError mut_internal_error(std::string_view message, std::string_view detail) {
  // Logged before classification, since the returned error may replace the caller's message and
  // does not carry the full detail.
  logging::record(logging::Level::Warn, kLog, "変更系: 内部エラー",
                  {{"error", std::string(detail)}, {"message", std::string(message)}});
  if (auto busy = mut_busy_error(detail)) return *busy;
  if (auto damaged = mut_damage_error(detail)) return *damaged;
  return MutError{MutErrorKind::Internal, infra::database::is_disk_full_text(detail) ? kDiskFull : message, std::nullopt};
}

MutError mut_internal_error(std::string_view message, const infra::database::DbError& error) {
  // The text overload does the logging and finds damage; the typed checks then correct its answer.
  // A typed busy error replaces it whole, while disk full changes the message and keeps the kind
  // and echo.
  MutError out = mut_internal_error(message, error.display());
  if (auto busy = mut_busy_error(error)) return *busy;
  if (error.is_disk_full()) out.message = kDiskFull;
  return out;  // a damaged core.db is named by the text form above
}

}  // namespace orvane::domain::mutation
