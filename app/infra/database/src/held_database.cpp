/*
 * Reads SQLite error texts to tell which database file was locked or damaged, matching fixed
 * phrases and the file name in the parentheses behind them. A lock maps to a HeldDatabase value,
 * and the catalogue variants narrow the result to files under libs/. Separately, HeldFilesMet
 * objects form a per-thread stack through outer_, and note_held_error leaves the first text met in
 * each of them. These scopes must end in reverse order on the thread that made them, because the
 * destructor restores the previous innermost one.
 */
#include "database/held_database.h"

#include <filesystem>

namespace orvane::infra::database {

namespace {
thread_local HeldFilesMet* innermost = nullptr;
}  // namespace

HeldFilesMet::HeldFilesMet() : outer_(innermost) { innermost = this; }
HeldFilesMet::~HeldFilesMet() { innermost = outer_; }

namespace detail {
void note_held_error(std::string_view text) {
  // Walks outwards so enclosing scopes learn of the error too. A scope that already holds a text
  // keeps it, and with no scope open nothing is recorded.
  for (HeldFilesMet* scope = innermost; scope; scope = scope->outer_)
    if (!scope->first_) scope->first_ = std::string(text);
}
}  // namespace detail

std::optional<HeldDatabase> held_database_in(std::string_view text) {
  // The text error_of writes for SQLITE_BUSY: "database is locked (core.db)",
  // "database is locked (core.db or libs/<uuid>/meta.db)".
  constexpr std::string_view kLocked = "database is locked (";
  const std::size_t at = text.find(kLocked);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view rest = text.substr(at + kLocked.size());
  if (rest.starts_with("analysis.db)")) return HeldDatabase::Analysis;
  if (rest.starts_with("undo.db)")) return HeldDatabase::Undo;
  if (rest.starts_with("core.db or ")) return HeldDatabase::CoreOrLibrary;
  if (rest.starts_with("libs/")) return HeldDatabase::Library;
  // Both "core.db)" and any name not recognised above end here.
  return HeldDatabase::Core;
}

std::optional<std::string> held_catalogue_in(std::string_view text) {
  if (held_database_in(text) != HeldDatabase::Library) return std::nullopt;
  constexpr std::string_view kLocked = "database is locked (";
  const std::string_view rest = text.substr(text.find(kLocked) + kLocked.size());
  return std::string(rest.substr(0, rest.find(')')));
}

std::optional<std::string> damaged_file_in(std::string_view text) {
  for (std::string_view words : {"database disk image is malformed (", "file is not a database ("}) {
    const std::size_t at = text.find(words);
    if (at == std::string_view::npos) continue;
    const std::string_view rest = text.substr(at + words.size());
    const std::size_t end = rest.find(')');
    if (end != std::string_view::npos && end > 0) return std::string(rest.substr(0, end));
  }
  return std::nullopt;
}

std::optional<std::string> damaged_catalogue_in(std::string_view text) {
  if (auto file = damaged_file_in(text); file && file->starts_with("libs/")) return file;
  // How the opening of a damaged catalogue is refused (this is read, not said).
  const std::string_view opening_refused = "ライブラリのデータベースが壊れています (";
  const std::size_t at = text.find(opening_refused);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view rest = text.substr(at + opening_refused.size());
  // The longer end mark lets a path that contains a plain ")" come through whole.
  const std::size_t end = rest.find("): ");
  if (end == std::string_view::npos) return std::nullopt;
  const std::filesystem::path file(rest.substr(0, end));
  // Reduces a full path such as /data/libs/ab12/meta.db to libs, ab12 and meta.db, the relative
  // form that the other branch returns.
  return (std::filesystem::path("libs") / file.parent_path().filename() / file.filename()).string();
}

std::optional<HeldDatabase> held_database(const DbError& error) {
  const SqliteError* sqlite = error.sqlite();
  if (!sqlite || !is_busy(*sqlite)) return std::nullopt;
  // A busy error whose text lacks the phrase still counts as held, with Core as the answer.
  return held_database_in(sqlite->display()).value_or(HeldDatabase::Core);
}

}  // namespace orvane::infra::database
