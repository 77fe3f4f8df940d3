// Library settings over the core and library databases and the live index.
#include "domain_library/library_settings.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app_config.h"
#include "database/db.h"
#include "database/libraries.h"

namespace orvane::domain::library {
namespace {

namespace dbs = infra::database;
using dbs::Connection;
using dbs::DbError;


// A root that is a file, a dangling link or gone cannot be watched.
bool is_existing_directory(const std::optional<std::string>& root) {
  std::error_code ec;
  // The error_code overload reports failures such as a denied path as false instead of throwing.
  // Links are followed, so a link to a directory counts as one.
  return root && !root->empty() && std::filesystem::is_directory(*root, ec);
}

std::string not_found(std::uint32_t id) { return dbs::LibraryError(dbs::NotFound{id}).display(); }

// Runs one statement with its text parameters (a null one binds NULL).
Result<std::int64_t, DbError> run(Connection& c, std::string_view sql, std::int64_t id,
                                  std::optional<std::string_view> text) {
  auto st = c.prepare(sql);
  if (!st) return unexpected(DbError(st.error()));
  if (auto b = st->bind(1, id); !b) return unexpected(DbError(b.error()));
  auto t = text ? st->bind(2, *text) : st->bind_null(2);
  if (!t) return unexpected(DbError(t.error()));
  if (auto ran = st->execute(); !ran) return unexpected(DbError(ran.error()));
  return c.changes();
}

// An UPDATE of the library's row; no row changed means no such library.
Result<void, std::string> update_library(dbs::Db& db, std::uint32_t id, std::string_view sql,
                                         std::optional<std::string_view> value) {
  auto changed = dbs::db::with_core_mut(db, [&](Connection& c) { return run(c, sql, id, value); });
  if (!changed) return unexpected(changed.error().display());
  // SQLite counts the rows an UPDATE matches, even if the value stays the same, so setting the
  // current colour again gives 1 and not a false "not found".
  if (*changed == 0) return unexpected(not_found(id));
  return {};
}

}  // namespace

// Accepts no value (inherit), "transparent", or # with six hex digits in either case. "#1a2B3c"
// passes, while "#fff" and the empty string fail on length, which is tested before the first
// character is read.
Result<void, std::string> check_color(const std::optional<std::string>& color) {
  if (!color || *color == "transparent") return {};
  bool hex = color->size() == 7 && (*color)[0] == '#' &&
             color->find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos;
  if (hex) return {};
  return unexpected("不正なカラー値です (許可: 継承 / transparent / #RRGGBB): " + *color);
}

// No colour is stored as NULL in the library's row, unlike for a subfolder, where the row is
// removed.
Result<void, std::string> set_library_color(dbs::Db& db, std::uint32_t id, const std::optional<std::string>& color) {
  if (auto ok = check_color(color); !ok) return ok;
  return update_library(db, id, "UPDATE libraries SET color = ?2 WHERE id = ?1",
                        color ? std::optional<std::string_view>(*color) : std::nullopt);
}

Result<void, std::string> set_subfolder_color(dbs::Db& db, std::uint32_t id, const std::string& path,
                                              const std::optional<std::string>& color) {
  // Checked before the library is looked up or a transaction begun, so a bad colour costs no
  // catalogue lock.
  if (auto ok = check_color(color); !ok) return ok;
  auto uuid = dbs::require_library_uuid(db, id);
  if (!uuid) return unexpected(uuid.error().display());
  auto stored = dbs::db::with_library_mut_existing(db, *uuid, [&](Connection& c) -> Result<void, DbError> {
    // Begun as every catalogue write begins, so a held catalogue is waited
    // for (or refused at once) as there.
    auto tx = dbs::begin_catalogue_write(c);
    if (!tx) return unexpected(DbError(tx.error()));
    // A folder has a row only while it has a colour of its own: setting one inserts or overwrites,
    // and inheriting deletes. Deleting a path without a row succeeds.
    auto st = c.prepare(color ? "INSERT INTO lib.dir_colors (path, color) VALUES (?1, ?2) "
                                "ON CONFLICT(path) DO UPDATE SET color = excluded.color"
                              : "DELETE FROM lib.dir_colors WHERE path = ?1");
    if (!st) return unexpected(DbError(st.error()));
    if (auto b = st->bind(1, std::string_view(path)); !b) return unexpected(DbError(b.error()));
    // Only the INSERT has a second parameter; binding it on the DELETE would be an error.
    if (color) {
      if (auto b = st->bind(2, std::string_view(*color)); !b) return unexpected(DbError(b.error()));
    }
    if (auto ran = st->execute(); !ran) return unexpected(DbError(ran.error()));
    // The change holds only from here on; the earlier returns leave the transaction uncommitted.
    if (auto committed = tx->commit(); !committed) return unexpected(DbError(committed.error()));
    return {};
  });
  if (!stored) return unexpected(stored.error().display());
  return {};
}

// A root that is missing or not a directory is a plain false; an error means the lookup itself
// failed.
Result<bool, std::string> watch_root_is_directory(dbs::Db& db, std::uint32_t id) {
  auto root = dbs::library_root_by_id(db, id);
  if (!root) return unexpected(root.error().display());
  return is_existing_directory(*root);
}

Result<void, std::string> check_watch_root(dbs::Db& db, std::uint32_t id) {
  auto root = dbs::library_root_by_id(db, id);
  if (!root) return unexpected(root.error().display());
  // A library without a root gives the database's no-row text, kept apart from a root that is
  // known but can't be used, which gives kWatchRootUnavailable.
  if (!*root) return unexpected(DbError(dbs::SqliteError::no_row()).display());
  if (!is_existing_directory(*root)) return unexpected(std::string(kWatchRootUnavailable));
  return {};
}

Result<std::uint32_t, std::string> set_watch_reconcile_minutes(dbs::Db& db, std::uint32_t minutes) {
  // Out-of-range input is adjusted, not refused: 0 becomes 1, and anything above the limit becomes
  // the limit. The stored value is returned, so the caller can show what really applies.
  const std::uint32_t clamped = std::clamp<std::uint32_t>(minutes, 1, kMaxReconcileMinutes);
  auto stored = dbs::db::with_core_mut(
      db, [&](Connection& c) { return write_app_config(c, "watch_reconcile_minutes", std::to_string(clamped)); });
  if (!stored) return unexpected(stored.error().display());
  return clamped;
}

// Gives the stored text as it is, without parsing or range check. A failed read and a missing
// setting both come back as no value.
std::optional<std::string> read_watch_reconcile_setting(dbs::Db& db) {
  auto value = dbs::db::with_core(db, [](Connection& c) { return read_app_config(c, "watch_reconcile_minutes"); });
  if (!value) return std::nullopt;
  return *value;
}

}  // namespace orvane::domain::library
