/*
 * Looks up tree-node rows on a connection the caller already holds, so the reads take part in that
 * caller's transaction when one is open. Table and column names are joined into the SQL text, as
 * they cannot be bound as parameters, while ids and uuids are bound.
 */
#include "node_rows.h"

namespace orvane::domain::mutation {

using infra::database::Connection;
using infra::database::DbError;

Result<std::optional<std::int64_t>, DbError> node_id_by_uuid(Connection& c, std::string_view table,
                                                              const std::string& uuid) {
  ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT id FROM " + std::string(table) + " WHERE uuid = ?1"));
  ORVANE_TRY(stmt.bind(1, std::string_view(uuid)));
  ORVANE_TRY_ASSIGN(bool row, stmt.step());
  if (!row) return std::optional<std::int64_t>();
  ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
  return std::optional<std::int64_t>(id);
}

Result<NodeChildren, DbError> node_children(Connection& c, std::string_view table, std::string_view parent_column,
                                            std::int64_t parent_id, std::string_view name_column) {
  // A NULL uuid becomes an empty string. The = never matches a NULL parent, so top-level rows are
  // not returned.
  ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT id, COALESCE(uuid, ''), " + std::string(name_column) + " FROM " +
                                         std::string(table) + " WHERE " + std::string(parent_column) + " = ?1"));
  ORVANE_TRY(stmt.bind(1, parent_id));
  NodeChildren out;
  for (;;) {
    ORVANE_TRY_ASSIGN(bool more, stmt.step());
    if (!more) break;
    ORVANE_TRY_ASSIGN(auto child, stmt.get_i64(0));
    ORVANE_TRY_ASSIGN(auto uuid, stmt.get_text(1));
    ORVANE_TRY_ASSIGN(auto name, stmt.get_text(2));
    // Keyed by id, so iteration follows ids and not sort_order.
    out.emplace(child, std::pair{std::move(uuid), std::move(name)});
  }
  return out;
}

}  // namespace orvane::domain::mutation
