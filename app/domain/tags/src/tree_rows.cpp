/*
 * Reads, renumbers and checks rows of tables that form a tree through a parent column. Callers
 * supply the connection and the table or query, and combine the steps: refuse a cycle, collect the
 * names taken under a parent, read ids, write them back in order. No function opens a transaction,
 * so after a failure part way the earlier updates are the caller's to roll back.
 */
#include "domain_tags/tree_rows.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/result.h"
#include "base/unicode.h"

namespace orvane::domain::tree {

using infra::database::RejectReason;

namespace {
// A stored tree is free of cycles; a damaged one must not hang a move.
constexpr int kAncestorBudget = 10000;
}  // namespace

// The query must give the id in column 0, take the parent as ?1 and, only when `without` is set, a
// second parameter ?2.
Result<std::vector<std::int64_t>, DbError> read_ids(Connection& c, std::string_view sql,
                                                    ParentFolder parent,
                                                    std::optional<std::int64_t> without) {
  ORVANE_TRY_ASSIGN(auto stmt, c.prepare(sql));
  ORVANE_TRY(stmt.bind(1, parent));
  if (without) ORVANE_TRY(stmt.bind(2, *without));
  std::vector<std::int64_t> ids;
  for (;;) {
    ORVANE_TRY_ASSIGN(bool more, stmt.step());
    if (!more) break;
    ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
    ids.push_back(id);
  }
  return ids;
}

// The index becomes the position: ids {7, 3, 9} get 0, 1 and 2.
Result<void, DbError> write_positions(Connection& c, std::string_view table,
                                      const std::vector<std::int64_t>& ids) {
  ORVANE_TRY_ASSIGN(auto update,
                c.prepare(fmt::format("UPDATE {} SET sort_order = ?2 WHERE id = ?1", table)));
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // SQLite refuses new bindings on a stepped statement until it is reset.
    update.reset();
    ORVANE_TRY(update.bind(1, ids[i]));
    ORVANE_TRY(update.bind(2, static_cast<std::int64_t>(i)));
    ORVANE_TRY(update.execute());
  }
  return {};
}

Result<std::set<std::string>, DbError> taken_child_names(Connection& c, std::string_view table,
                                                         std::string_view name_column,
                                                         ParentFolder parent,
                                                         const std::vector<std::int64_t>& exclude) {
  // IS also matches a NULL parent, where = would find no row.
  ORVANE_TRY_ASSIGN(auto stmt, c.prepare(fmt::format(
      "SELECT id, {} FROM {} WHERE parent_folder_id IS ?1", name_column, table)));
  ORVANE_TRY(stmt.bind(1, parent));
  std::set<std::string> taken;
  for (;;) {
    ORVANE_TRY_ASSIGN(bool more, stmt.step());
    if (!more) break;
    ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
    if (std::find(exclude.begin(), exclude.end(), id) != exclude.end()) continue;
    ORVANE_TRY_ASSIGN(auto name, stmt.get_text(1));
    // The set holds keys, so a candidate name must go through name_key before it is looked up.
    taken.insert(name_key(name));
  }
  return taken;
}

DbError circular_descendant_error() {
  return DbError::rejected(RejectReason::Cycle,
                           "circular move: cannot move a folder into its own descendant");
}

// Walks up from new_parent looking for node. With 3 under 2 under 1, moving 1 below 3 visits 3, 2,
// 1 and is refused.
Result<void, DbError> refuse_folder_cycle(Connection& c, std::string_view table, std::int64_t node,
                                          std::int64_t new_parent, std::string_view too_deep) {
  if (new_parent == node) {
    return unexpected(DbError::rejected(RejectReason::Cycle,
                                        "circular move: cannot move a folder into itself"));
  }
  ORVANE_TRY_ASSIGN(auto up, c.prepare(fmt::format(
      "SELECT parent_folder_id FROM {} WHERE id = ?1", table)));
  std::optional<std::int64_t> current = new_parent;
  for (int budget = kAncestorBudget; current; --budget) {
    if (*current == node) return unexpected(circular_descendant_error());
    // Reached when the stored rows loop without passing through node.
    if (budget == 0) return unexpected(DbError::other(std::string(too_deep)));
    up.reset();
    ORVANE_TRY(up.bind(1, *current));
    ORVANE_TRY_ASSIGN(bool row, up.step());
    // A missing row ends the walk as success, so an unknown new_parent is not refused here.
    if (!row) break;
    ORVANE_TRY_ASSIGN(current, up.get_opt_i64(0));
  }
  return {};
}

}  // namespace orvane::domain::tree
