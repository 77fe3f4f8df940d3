// Display and debug texts of DbError and LibraryError.
#include "database/errors.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/system_error_text.h"

namespace orvane::infra::database {

namespace {
// Inherits the call operator of each lambda given to it, so std::visit picks one by the type the
// variant holds. An alternative that no lambda accepts is a compile error.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
// Deduces the bases from the lambdas in the braces, whose types have no name to write.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Escapes quotes and backslashes, so a"b becomes "a\"b". Line breaks and other control characters
// pass through unchanged.
std::string quote_text(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}
}  // namespace

// There is no default case, so a compiler can warn when an enumerator is added without a name. A
// value outside the enumerators gives an empty text.
std::string_view reject_reason_name(RejectReason reason) {
  switch (reason) {
    case RejectReason::NameTaken: return "NameTaken";
    case RejectReason::Locked: return "Locked";
    case RejectReason::Cycle: return "Cycle";
  }
  return "";
}

// The text has to be formatted first, because the return line moves file and damage away.
DbError DbError::damaged_library_file(std::string file, Damage damage) {
  std::string text = fmt::format("ライブラリのデータベースが壊れています ({}): {}", file, damage_reason(damage));
  return DbError(OtherError{std::move(text), 0, std::move(file), std::move(damage)});
}

// Takes the form of an SQLite failure, so is_disk_full recognises it by its code, as it does one
// from the engine.
DbError DbError::disk_full() { return DbError(SqliteError::failure(SQLITE_FULL, SQLITE_FULL, {})); }

DbError DbError::io(std::string_view io_text) {
  return other(fmt::format("io error: {}", io_text));
}

// The number is kept just for the system and generic categories. Another category's value 28, say,
// has its own meaning, and is_disk_full would misread it as an errno; such an error keeps its
// message alone.
DbError DbError::io(const std::error_code& error) {
  const bool system = error.category() == std::system_category() || error.category() == std::generic_category();
  if (!system) return io(error.message());
  return DbError(OtherError{fmt::format("io error: {}", system_error_text(error.value())), error.value()});
}

// An exhausted quota counts as full even if the disk itself has room left.
bool is_disk_full_errno(int error_number) { return error_number == ENOSPC || error_number == EDQUOT; }

// Searches for SQLite's own message and the C library's texts for the two errnos above. A
// substring is enough, so prefixes such as "io error: " do no harm.
bool is_disk_full_text(std::string_view text) {
  for (std::string_view needle : {"database or disk is full", "No space left on device", "Disk quota exceeded"})
    if (text.find(needle) != std::string_view::npos) return true;
  return false;
}

// Wider than DbError::is_storage_failure: the second text is SQLite's message for SQLITE_CANTOPEN,
// which that method does not match.
bool is_storage_failure_text(std::string_view text) {
  for (std::string_view needle : {"disk I/O error", "unable to open database file"})
    if (text.find(needle) != std::string_view::npos) return true;
  return false;
}

// SQLite's extended codes hold the primary code in their low byte, hence the mask. A failure with
// another code still counts as full when its errno says so.
bool DbError::is_disk_full() const {
  if (const auto* e = sqlite(); e && e->kind == SqliteErrorKind::Failure)
    return (e->code & 0xff) == SQLITE_FULL || is_disk_full_errno(e->system_errno);
  // An error passed on as text has lost its code; such texts are formed in the C locale.
  if (const auto* o = other()) return is_disk_full_errno(o->system_errno) || is_disk_full_text(o->text);
  return false;
}

// SQLITE_IOERR_WRITE is 778, and 778 & 0xff is 10, SQLITE_IOERR. An I/O failure that carries
// ENOSPC satisfies is_disk_full too, so a caller that treats the two differently must pick which
// to test first.
bool DbError::is_storage_failure() const {
  const auto* e = sqlite();
  return e && e->kind == SqliteErrorKind::Failure && (e->code & 0xff) == SQLITE_IOERR;
}

std::string DbError::display() const {
  return std::visit(
      Overloaded{
          [](const SqliteError& e) { return fmt::format("sqlite error: {}", e.display()); },
          [](const LibraryMissing& e) {
            return fmt::format("library not found (deleted): {}", e.uuid);
          },
          [](const OtherError& e) { return e.text; },
          [](const Rejected& e) { return e.message; },
          [](const SchemaTooNew& e) {
            return fmt::format("{}.db の schema version {} はこのアプリ (対応 {}) より新しいため開けません",
                               e.db, e.found, e.supported);
          },
      },
      v_);
}

// Names the alternative and quotes its texts, which display leaves bare. Doubled braces in the
// formats print as single ones.
std::string DbError::debug() const {
  return std::visit(
      Overloaded{
          [](const SqliteError& e) { return fmt::format("Sqlite({})", e.display()); },
          [](const LibraryMissing& e) { return fmt::format("LibraryMissing({})", quote_text(e.uuid)); },
          [](const OtherError& e) { return fmt::format("Other({})", quote_text(e.text)); },
          [](const Rejected& e) {
            return fmt::format("Rejected {{ reason: {}, message: {} }}",
                               reject_reason_name(e.reason), quote_text(e.message));
          },
          [](const SchemaTooNew& e) {
            return fmt::format("SchemaTooNew {{ db: {}, found: {}, supported: {} }}", quote_text(e.db),
                               e.found, e.supported);
          },
      },
      v_);
}

// Relies on the enumerators standing in the same order as the variant's alternatives. Reordering
// one list alone would still compile and report wrong kinds.
LibraryErrorKind LibraryError::kind() const { return static_cast<LibraryErrorKind>(v_.index()); }

std::string LibraryError::display() const {
  return std::visit(
      Overloaded{
          [](const InvalidRoot& e) { return fmt::format("invalid library root: {}", e.text); },
          [](const NotFound& e) { return fmt::format("library id {} not found", e.library_id); },
          [](const Cancelled&) { return std::string("キャンセルしました"); },
          [](const EnumerationIncomplete& e) {
            // With 3 walk errors and an unreadable root the bracket reads "エラー 3 件、ルート読取不能";
            // without the root error the second part is left out.
            return fmt::format(
                "フォルダの読み取りに失敗したため同期を中止しました (エラー {} 件{})。"
                "アクセス権とドライブの接続を確認してください",
                e.walk_errors, e.root_error ? "、ルート読取不能" : "");
          },
          [](const DbError& e) { return e.display(); },
          [](const FullGeneration& e) {
            return fmt::format(
                "フルスキャンの状態を保存できませんでした ({})。"
                "次回起動時にフルスキャンを再開して保存し直します",
                e.error.display());
          },
      },
      v_);
}

// Wrapped database errors nest, so an SQLite failure reads Db(Sqlite(...)).
std::string LibraryError::debug() const {
  return std::visit(
      Overloaded{
          [](const InvalidRoot& e) { return fmt::format("InvalidRoot({})", quote_text(e.text)); },
          [](const NotFound& e) { return fmt::format("NotFound({})", e.library_id); },
          [](const Cancelled&) { return std::string("Cancelled"); },
          [](const EnumerationIncomplete& e) {
            return fmt::format("EnumerationIncomplete {{ walk_errors: {}, root_error: {} }}",
                               e.walk_errors, e.root_error);
          },
          [](const DbError& e) { return fmt::format("Db({})", e.debug()); },
          [](const FullGeneration& e) { return fmt::format("FullGeneration({})", e.error.debug()); },
      },
      v_);
}

// Every kind of error gets the code "internal", so the receiver can tell them apart by the message
// alone.
CmdError to_internal_error(const LibraryError& error) {
  return CmdError{"internal", fmt::format("internal error: {}", error.display())};
}

CmdError to_internal_error(const DbError& error) {
  return CmdError{"internal", fmt::format("internal error: {}", error.display())};
}

}  // namespace orvane::infra::database
