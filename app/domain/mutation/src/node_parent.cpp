/*
 * Completes a parent reference by reading the row that the given id or uuid names. The result has
 * three cases: an error, an empty optional when no row matches, and a NodeParent, which has
 * neither id nor uuid for the top level.
 */
#include "node_parent.h"

#include "base/result.h"

namespace orvane::domain::mutation {

using infra::database::Connection;
using infra::database::DbError;
namespace db = infra::database::db;

Result<std::optional<NodeParent>, DbError> find_node_parent(infra::database::Db& database,
                                                            std::string_view parent_table,
                                                            const std::optional<std::int64_t>& id,
                                                            const std::optional<std::string>& uuid) {
  // Top level is a found parent, not a missing one, and needs no read.
  if (!id && !uuid) return std::optional<NodeParent>(NodeParent{});
  return db::with_core(database, [&](Connection& c) -> Result<std::optional<NodeParent>, DbError> {
    // With both given, the id decides and the uuid is not compared.
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT id, uuid FROM " + std::string(parent_table) +
                                       (id ? " WHERE id = ?1" : " WHERE uuid = ?1")));
    if (id) {
      ORVANE_TRY(stmt.bind(1, *id));
    } else {
      ORVANE_TRY(stmt.bind(1, std::string_view(*uuid)));
    }
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    if (!row) return std::optional<NodeParent>();
    NodeParent p;
    ORVANE_TRY_ASSIGN(p.id, stmt.get_i64(0));
    ORVANE_TRY_ASSIGN(p.uuid, stmt.get_opt_text(1));
    return std::optional<NodeParent>(std::move(p));
  });
}

}  // namespace orvane::domain::mutation
