// Organizing folders over the core database.
#include "domain_library/organizing_folders.h"

#include <algorithm>
#include <functional>
#include <type_traits>

#include "base/clock.h"
#include "base/unicode.h"
#include "database/db.h"
#include "domain_library/library_registration.h"
#include "domain_library/library_settings.h"
#include "database/collections.h"
#include "domain_collections/collections.h"
#include "domain_collections/node_removal.h"
#include "domain_collections/organizing_folders.h"

namespace orvane::domain::library {
namespace {

namespace dbs = infra::database;
using dbs::Connection;
using dbs::DbError;

// One kind of tree node: its table and the column that names it.
struct Kind {
  const char* table;
  const char* name_column;
};
constexpr Kind kFolders{"organizing_folders", "name"};

// Prepares the statement and binds parameter 1 to the parent, or to NULL for the top level. The
// SQL must therefore use ?1 for the parent and compare it with IS, because "= NULL" matches no row
// in SQL.
Result<dbs::Statement, DbError> prepare_with_parent(Connection& c, const std::string& sql, ParentId parent) {
  auto st = c.prepare(sql);
  if (!st) return unexpected(DbError(st.error()));
  auto b = parent ? st->bind(1, static_cast<std::int64_t>(*parent)) : st->bind_null(1);
  if (!b) return unexpected(DbError(b.error()));
  return std::move(*st);
}

// The node's parent; the database's no-row error when no node has the id.
Result<ParentId, DbError> parent_of(Connection& c, const Kind& kind, std::int64_t id) {
  auto st = c.prepare(std::string("SELECT parent_folder_id FROM ") + kind.table + " WHERE id = ?1");
  if (!st) return unexpected(DbError(st.error()));
  if (auto b = st->bind(1, id); !b) return unexpected(DbError(b.error()));
  auto row = st->step();
  if (!row) return unexpected(DbError(row.error()));
  if (!*row) return unexpected(DbError(dbs::SqliteError::no_row()));
  auto parent = st->get_opt_i64(0);
  if (!parent) return unexpected(DbError(parent.error()));
  // A NULL parent means the node lies at the top level and is a successful result, unlike the
  // absent row above, which is an error.
  if (!*parent) return ParentId();
  return ParentId(static_cast<std::uint32_t>(**parent));
}

// Runs the body on the core connection inside one transaction and turns a DbError into display
// text for the caller. The commit comes only after the body succeeds; a failed body or commit
// returns its error instead. T cannot be deduced from a lambda passed as a std::function, so
// callers name it, as in in_transaction<void>.
template <typename T>
Result<T, std::string> in_transaction(dbs::Db& db, const std::function<Result<T, DbError>(Connection&)>& body) {
  auto done = dbs::db::with_core_mut(db, [&](Connection& c) -> Result<T, DbError> {
    auto tx = c.begin(dbs::TransactionKind::Deferred);
    if (!tx) return unexpected(DbError(tx.error()));
    auto out = body(c);
    if (!out) return out;
    if (auto committed = tx->commit(); !committed) return unexpected(DbError(committed.error()));
    return out;
  });
  if (!done) return unexpected(done.error().display());
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*done);
  }
}

}  // namespace

// Returns the folders as a flat array; nesting is carried by parentFolderId alone. Rows are
// ordered by sort_order and name over the whole table, so children of different parents can be
// interleaved and a child can come before its parent.
Result<json::Json, std::string> get_organizing_tree(dbs::Db& db) {
  auto rows = dbs::db::with_core(db, [](Connection& c) -> Result<json::Json, DbError> {
    auto st = c.prepare("SELECT id, name, parent_folder_id, color, sort_order FROM organizing_folders ORDER BY sort_order, name");
    if (!st) return unexpected(DbError(st.error()));
    json::Json out = json::Json::array();
    for (;;) {
      auto row = st->step();
      if (!row) return unexpected(DbError(row.error()));
      if (!*row) return out;
      auto id = st->get_u32(0);
      auto name = st->get_text(1);
      auto parent = st->get_opt_i64(2);
      auto color = st->get_opt_text(3);
      auto order = st->get_u32(4);
      // One column that cannot be read fails the whole list, so a caller does not receive a tree
      // with a folder silently left out.
      if (!id || !name || !parent || !color || !order) {
        return unexpected(DbError(dbs::SqliteError::conversion(0, "organizing folder row")));
      }
      json::Json dto = json::Json::object();
      dto["id"] = *id;
      dto["name"] = *name;
      dto["parentFolderId"] = *parent ? json::Json(**parent) : json::Json(nullptr);
      dto["color"] = *color ? json::Json(**color) : json::Json(nullptr);
      dto["sortOrder"] = *order;
      out.push_back(std::move(dto));
    }
  });
  if (!rows) return unexpected(rows.error().display());
  return std::move(*rows);
}

// Adds a folder after its last sibling, with no colour, and returns its row id. Finding the order
// number and inserting the row share one transaction, so the number belongs to the same state the
// row is added to.
Result<std::uint32_t, std::string> create_organizing_folder(dbs::Db& db, const std::string& name, ParentId parent) {
  const std::int64_t now = now_unix_secs();
  const std::string uuid = new_hyphenated_uuid();
  return in_transaction<std::uint32_t>(db, [&](Connection& c) -> Result<std::uint32_t, DbError> {
    // With no siblings MAX is NULL, COALESCE gives -1 and the first folder gets 0; siblings at 0,
    // 1 and 4 give 5, so gaps are not refilled. IS lets a NULL parent match the top-level rows. An
    // aggregate without GROUP BY yields one row, so only a failed step needs a check.
    auto next = prepare_with_parent(c, "SELECT COALESCE(MAX(sort_order), -1) + 1 FROM organizing_folders WHERE parent_folder_id IS ?1", parent);
    ORVANE_TRY(next);
    if (auto s = next->step(); !s) return unexpected(DbError(s.error()));
    auto order = next->get_i64(0);
    if (!order) return unexpected(DbError(order.error()));
    auto st = c.prepare("INSERT INTO organizing_folders (name, parent_folder_id, color, sort_order, created_at, uuid) "
                        "VALUES (?1, ?2, NULL, ?3, ?4, ?5)");
    if (!st) return unexpected(DbError(st.error()));
    auto p = parent ? st->bind(2, static_cast<std::int64_t>(*parent)) : st->bind_null(2);
    for (auto b : {st->bind(1, std::string_view(name)), p, st->bind(3, *order), st->bind(4, now),
                   st->bind(5, std::string_view(uuid))}) {
      if (!b) return unexpected(DbError(b.error()));
    }
    if (auto ran = st->execute(); !ran) return unexpected(DbError(ran.error()));
    const std::int64_t id = c.last_insert_rowid();
    // Callers use 32-bit ids; a row id outside that range comes back as 0.
    return id > 0 && id <= UINT32_MAX ? static_cast<std::uint32_t>(id) : 0u;
  });
}

Result<void, std::string> set_organizing_folder_color(dbs::Db& db, std::uint32_t id,
                                                      const std::optional<std::string>& color) {
  // Checked before the database is touched, so a rejected colour changes nothing.
  if (auto ok = check_color(color); !ok) return ok;
  auto done = dbs::db::with_core_mut(db, [&](Connection& c) -> Result<void, DbError> {
    // No colour is stored as NULL. An id that matches no row updates nothing and still counts as
    // success, unlike in delete_organizing_folder.
    auto st = c.prepare("UPDATE organizing_folders SET color = ?2 WHERE id = ?1");
    if (!st) return unexpected(DbError(st.error()));
    if (auto b = st->bind(1, static_cast<std::int64_t>(id)); !b) return unexpected(DbError(b.error()));
    auto b = color ? st->bind(2, std::string_view(*color)) : st->bind_null(2);
    if (!b) return unexpected(DbError(b.error()));
    if (auto ran = st->execute(); !ran) return unexpected(DbError(ran.error()));
    return {};
  });
  if (!done) return unexpected(done.error().display());
  return {};
}

Result<std::optional<std::string>, std::string> move_tree_node(dbs::Db& db, bool folder, std::uint32_t id,
                                                               ParentId parent, std::uint32_t index) {
  auto moved = collections::move_organizing_folder(
      db, folder, id, parent ? std::optional<std::int64_t>(*parent) : std::nullopt, index);
  if (!moved) return unexpected(moved.error().display());
  return std::move(*moved);
}

Result<void, std::string> sort_organizing_folder_children(dbs::Db& db, ParentId parent) {
  const std::optional<std::int64_t> at = parent ? std::optional<std::int64_t>(*parent) : std::nullopt;
  return in_transaction<void>(db, [&](Connection& c) -> Result<void, DbError> {
    // Both kinds are sorted in one transaction, so a failure on the libraries also keeps the new
    // folder order from being committed.
    for (auto kind : {collections::OrganizingKind::Folder, collections::OrganizingKind::Library}) {
      if (auto r = collections::sort_organizing_siblings_by_name(c, kind, at); !r) return r;
    }
    return {};
  });
}

Result<std::vector<std::pair<std::uint32_t, std::string>>, std::string> delete_organizing_folder(dbs::Db& db,
                                                                                                  std::uint32_t id) {
  using Renames = std::vector<std::pair<std::uint32_t, std::string>>;
  return in_transaction<Renames>(db, [&](Connection& c) -> Result<Renames, DbError> {
    // An unknown id is an error, not a no-op.
    if (auto parent = parent_of(c, kFolders, id); !parent) return unexpected(parent.error());
    // The pairs tell the caller which children got another name during the removal. They are
    // passed on only once the transaction has committed.
    auto renames = collections::remove_organizing_folder(c, id);
    ORVANE_TRY(renames);
    Renames renamed;
    for (auto& [child, name] : *renames) renamed.emplace_back(static_cast<std::uint32_t>(child), std::move(name));
    return renamed;
  });
}

}  // namespace orvane::domain::library
