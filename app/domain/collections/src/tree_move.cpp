/*
 * Moves one node of a folder tree by splicing its id into the ordered ids of its new siblings and
 * writing that order back as positions. Checks and the folder rename come first, then the parent
 * change, then the numbering, and a failed step returns at once. Earlier writes are not undone
 * here, so the caller's transaction has to cover them.
 */
#include "tree_move.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/result.h"
#include "database/collections.h"
#include "domain_tags/tree_rows.h"

namespace orvane::domain::collections {

using infra::database::Connection;
using infra::database::DbError;

Result<std::optional<std::string>, DbError> move_tree_node(Connection& c, const TreeMove& move,
                                                          std::int64_t id,
                                                          std::optional<std::int64_t> new_parent,
                                                          std::uint32_t position) {
  ORVANE_TRY_ASSIGN(auto read, c.prepare(fmt::format(
      "SELECT parent_folder_id, {} FROM {} WHERE id = ?1", move.name_column, move.table)));
  ORVANE_TRY(read.bind(1, id));
  ORVANE_TRY_ASSIGN(bool found, read.step());
  if (!found) return unexpected(DbError(infra::database::SqliteError::no_row()));
  ORVANE_TRY_ASSIGN(std::optional<std::int64_t> old_parent, read.get_opt_i64(0));
  ORVANE_TRY_ASSIGN(auto before, read.get_text(1));

  std::optional<std::string> new_name;
  if (move.is_folder) {
    // A move to the root cannot form a cycle, so the ancestor walk runs only for a real parent,
    // before the first write.
    if (new_parent) ORVANE_TRY(tree::refuse_folder_cycle(c, move.table, id, *new_parent, move.too_deep));
    ORVANE_TRY_ASSIGN(auto taken, tree::taken_child_names(c, move.table, move.name_column, new_parent, {id}));
    std::string name = infra::database::unique_name(taken, before);
    if (name != before) {
      ORVANE_TRY_ASSIGN(auto rename, c.prepare(fmt::format(
          "UPDATE {} SET {} = ?2 WHERE id = ?1", move.table, move.name_column)));
      ORVANE_TRY(rename.bind(1, id));
      ORVANE_TRY(rename.bind(2, std::string_view(name)));
      ORVANE_TRY(rename.execute());
      new_name = std::move(name);
    }
  }

  // IS also matches a NULL parent; with = the root level would come back empty.
  const std::string order_sql = fmt::format(
      "SELECT id FROM {0} WHERE parent_folder_id IS ?1{2} ORDER BY sort_order, {1}", move.table,
      move.name_column, move.order_condition);
  ORVANE_TRY_ASSIGN(auto siblings, tree::read_ids(c, fmt::format(
      "SELECT id FROM {0} WHERE parent_folder_id IS ?1 AND id != ?2{2} ORDER BY sort_order, {1}",
      move.table, move.name_column, move.order_condition), new_parent, id));
  // The position counts the siblings without the node itself and is cut to their number: 1000
  // among two siblings gives index 2, the end.
  siblings.insert(siblings.begin() + std::min<std::size_t>(position, siblings.size()), id);
  ORVANE_TRY_ASSIGN(auto reparent, c.prepare(fmt::format(
      "UPDATE {} SET parent_folder_id = ?2 WHERE id = ?1", move.table)));
  ORVANE_TRY(reparent.bind(1, id));
  ORVANE_TRY(reparent.bind(2, new_parent));
  ORVANE_TRY(reparent.execute());
  ORVANE_TRY(tree::write_positions(c, move.table, siblings));
  // The old parent is read after the update, so the node is gone from it and renumbering closes
  // the gap. Within one parent the first numbering already covers everything.
  if (old_parent != new_parent) {
    ORVANE_TRY_ASSIGN(auto rest, tree::read_ids(c, order_sql, old_parent));
    ORVANE_TRY(tree::write_positions(c, move.table, rest));
  }
  return new_name;
}

}  // namespace orvane::domain::collections
