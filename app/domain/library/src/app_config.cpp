// One app_config row.
#include "app_config.h"

namespace orvane::domain::library {

using infra::database::DbError;

// A failure at any step comes back as a DbError, so an empty optional means only that the query
// ran and found no row. A row holding an empty string still gives an engaged optional.
Result<std::optional<std::string>, DbError> read_app_config(infra::database::Connection& c, std::string_view key) {
  auto st = c.prepare("SELECT value FROM app_config WHERE key = ?1");
  if (!st) return unexpected(DbError(st.error()));
  if (auto b = st->bind(1, key); !b) return unexpected(DbError(b.error()));
  auto row = st->step();
  if (!row) return unexpected(DbError(row.error()));
  if (!*row) return std::optional<std::string>();
  auto value = st->get_text(0);
  if (!value) return unexpected(DbError(value.error()));
  return std::optional<std::string>(std::move(*value));
}

Result<void, DbError> write_app_config(infra::database::Connection& c, std::string_view key, std::string_view value) {
  // REPLACE acts on a uniqueness conflict, so overwriting an earlier value depends on key being
  // unique in the table. No transaction is opened here: inside one of the caller's, the row is
  // kept or rolled back with it.
  auto st = c.prepare("INSERT OR REPLACE INTO app_config (key, value) VALUES (?1, ?2)");
  if (!st) return unexpected(DbError(st.error()));
  if (auto b = st->bind(1, key); !b) return unexpected(DbError(b.error()));
  if (auto b = st->bind(2, value); !b) return unexpected(DbError(b.error()));
  if (auto ran = st->execute(); !ran) return unexpected(DbError(ran.error()));
  return {};
}

}  // namespace orvane::domain::library
