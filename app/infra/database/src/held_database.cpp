#include "database/held_database.h"

namespace orvane::infra::database {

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
  return HeldDatabase::Core;
}

std::optional<HeldDatabase> held_database(const DbError& error) {
  const SqliteError* sqlite = error.sqlite();
  if (!sqlite || !is_busy(*sqlite)) return std::nullopt;
  return held_database_in(sqlite->display()).value_or(HeldDatabase::Core);
}

}  // namespace orvane::infra::database
