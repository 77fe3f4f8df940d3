/*
 * Puts tree rows back to a recorded parent, name or sort order, writing a value only while the row
 * still matches what the caller recorded. The place and name functions read the node under
 * with_core first, then write in a second call, and return false when the check fails. The two
 * order functions share in_parent, which resolves the parent once and runs all their updates in
 * one transaction, returning how many rows matched. Stale rows and unknown kinds therefore show up
 * as false or a lower count, while a database failure comes back as an error.
 */
#include "domain_mutation/tree_restore.h"

#include "base/result.h"
#include "domain_collections/collections.h"
#include "domain_collections/organizing_folders.h"
#include "domain_mutation/node_kinds.h"
#include "domain_mutation/node_move.h"
#include "domain_tags/tag_tree.h"

namespace orvane::domain::mutation {

using infra::database::Connection;
using infra::database::Db;
using infra::database::DbError;
using infra::database::TransactionKind;
namespace db = infra::database::db;

namespace {

// The parent's id, NULL for the top level; none when the parent is gone.
Result<std::optional<std::optional<std::int64_t>>, DbError> parent_id(Connection& c, std::string_view table,
                                                                      const std::optional<std::string>& uuid) {
  using Out = std::optional<std::optional<std::int64_t>>;
  // The two optional layers mean different things: the outer one says whether the parent was
  // found, the inner one holds its id. No uuid gives a filled outer with an empty inner, the top
  // level, while a uuid with no row gives an empty outer. Callers must test the outer layer before
  // using the inner.
  if (!uuid) return Out(std::optional<std::int64_t>());
  ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT id FROM " + std::string(table) + " WHERE uuid = ?1"));
  ORVANE_TRY(stmt.bind(1, std::string_view(*uuid)));
  ORVANE_TRY_ASSIGN(bool row, stmt.step());
  if (!row) return Out();
  ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
  return Out(std::optional<std::int64_t>(id));
}

// Runs `body(conn, parent)` in one transaction under the core lock; 0 when the
// parent is gone.
template <typename Body>
Result<std::uint64_t, std::string> in_parent(Db& database, std::string_view parent_table,
                                             const std::optional<std::string>& parent_uuid, Body body) {
  auto done = db::with_core_mut(database, [&](Connection& c) -> Result<std::uint64_t, DbError> {
    // An error from the lookup or the body returns before the commit, so a level is not left half
    // reordered. With the parent gone the body is skipped and an empty transaction commits.
    ORVANE_TRY_ASSIGN(auto tx, c.begin(TransactionKind::Deferred));
    ORVANE_TRY_ASSIGN(auto parent, parent_id(c, parent_table, parent_uuid));
    std::uint64_t changed = 0;
    if (parent) {
      ORVANE_TRY_ASSIGN(changed, body(c, *parent));
    }
    ORVANE_TRY(tx.commit());
    return changed;
  });
  if (!done) return unexpected(done.error().display());
  return *done;
}

// One row's sort order written back; `stmt` is prepared once for its table,
// as a level may hold 100,000 rows.
Result<std::uint64_t, DbError> update_order(infra::database::Statement& stmt, const std::string& uuid,
                                            std::int64_t write, std::optional<std::int64_t> parent,
                                            std::optional<std::int64_t> other) {
  // The statement is reused for row after row, so it has to be reset before new values are bound
  // and it runs again.
  stmt.reset();
  ORVANE_TRY(stmt.bind(1, std::string_view(uuid)));
  ORVANE_TRY(stmt.bind(2, write));
  ORVANE_TRY(stmt.bind(3, parent));
  // The SQL contains ?4 only in strict mode, so `other` must be given exactly when the caller
  // prepared the strict form.
  if (other) ORVANE_TRY(stmt.bind(4, *other));
  ORVANE_TRY_ASSIGN(auto n, stmt.execute());
  return static_cast<std::uint64_t>(n);
}

}  // namespace

// Moves a node to target_parent at target_index if it still sits under expected_parent. An unknown
// kind, a missing node, a different current parent or a missing target all return false without
// moving anything.
Result<bool, DbError> restore_node_place(Db& database, std::string_view kind, std::uint32_t id,
                                         const std::string& uuid, const std::optional<std::string>& expected_parent,
                                         const std::optional<std::string>& target_parent, std::uint32_t target_index) {
  auto columns = node_kind_tables(kind);
  if (!columns) return false;
  using Place = std::optional<std::optional<std::int64_t>>;  // none: node gone
  ORVANE_TRY_ASSIGN(auto decided, db::with_core(database, [&](Connection& c) -> Result<Place, DbError> {
    // Both id and uuid must match, so an id now used by another node is not taken for this one.
    // The sibling filter is appended directly and has to continue the WHERE clause by itself.
    ORVANE_TRY_ASSIGN(auto node, c.prepare("SELECT " + std::string(columns->parent_column) + " FROM " +
                                       std::string(columns->table) + " WHERE id = ?1 AND uuid = ?2" +
                                       std::string(columns->sibling_filter)));
    ORVANE_TRY(node.bind(1, std::int64_t{id}));
    ORVANE_TRY(node.bind(2, std::string_view(uuid)));
    ORVANE_TRY_ASSIGN(bool row, node.step());
    if (!row) return Place();
    ORVANE_TRY_ASSIGN(auto parent, node.get_opt_i64(0));
    std::optional<std::string> parent_uuid;
    if (parent) {
      ORVANE_TRY_ASSIGN(auto p, c.prepare("SELECT uuid FROM " + std::string(columns->parent_table) + " WHERE id = ?1"));
      ORVANE_TRY(p.bind(1, *parent));
      ORVANE_TRY_ASSIGN(bool has, p.step());
      if (has) {
        ORVANE_TRY_ASSIGN(parent_uuid, p.get_opt_text(0));
      }
    }
    // Parents are compared by uuid rather than by row id. A top-level node leaves parent_uuid
    // empty, which equals an empty expected_parent.
    if (parent_uuid != expected_parent) return Place();
    ORVANE_TRY_ASSIGN(auto target, parent_id(c, columns->parent_table, target_parent));
    return target;
  }));
  if (!decided) return false;
  // Here the inner optional is passed on: an id for a folder-like parent, empty for the top level.
  // The move takes the Db itself, so it is called after the reading lambda has returned.
  ORVANE_TRY(move_node_by_kind(database, kind, id, *decided, target_index));
  return true;
}

std::optional<NodeTable> kind_table_and_name_column(std::string_view kind) {
  auto tables = node_kind_tables(kind);
  if (!tables) return std::nullopt;
  return NodeTable{tables->table, tables->name_column};
}

// Reads the current name of the node that has both this id and this uuid. An empty result can mean
// an unknown kind, no such row or a NULL name.
Result<std::optional<std::string>, DbError> node_field_checked(Db& database, std::string_view kind, std::uint32_t id,
                                                               const std::string& uuid) {
  auto table = kind_table_and_name_column(kind);
  if (!table) return std::optional<std::string>();
  return db::with_core(database, [&](Connection& c) -> Result<std::optional<std::string>, DbError> {
    // COALESCE lets a row whose uuid is NULL take part in the comparison, as plain equality with
    // NULL does not match in SQL.
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT " + std::string(table->name_column) + " FROM " +
                                       std::string(table->table) + " WHERE id = ?1 AND COALESCE(uuid, '') = ?2"));
    ORVANE_TRY(stmt.bind(1, std::int64_t{id}));
    ORVANE_TRY(stmt.bind(2, std::string_view(uuid)));
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    if (!row) return std::optional<std::string>();
    ORVANE_TRY_ASSIGN(auto name, stmt.get_opt_text(0));
    return name;
  });
}

Result<bool, DbError> restore_node_name(Db& database, std::string_view kind, std::uint32_t id, const std::string& uuid,
                                        const std::string& expected, const std::string& target) {
  ORVANE_TRY_ASSIGN(auto current, node_field_checked(database, kind, id, uuid));
  if (!current || *current != expected) return false;
  // No second check for an unknown kind is needed: node_field_checked gives an empty result for
  // one, so the function has already returned.
  auto table = kind_table_and_name_column(kind);
  return db::with_core_mut(database, [&](Connection& c) -> Result<bool, DbError> {
    // The name is checked again in the write, so a rename in between wins.
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("UPDATE " + std::string(table->table) + " SET " +
                                       std::string(table->name_column) +
                                       " = ?3 WHERE id = ?1 AND COALESCE(uuid, '') = ?2 AND " +
                                       std::string(table->name_column) + " = ?4"));
    ORVANE_TRY(stmt.bind(1, std::int64_t{id}));
    ORVANE_TRY(stmt.bind(2, std::string_view(uuid)));
    ORVANE_TRY(stmt.bind(3, std::string_view(target)));
    ORVANE_TRY(stmt.bind(4, std::string_view(expected)));
    ORVANE_TRY_ASSIGN(auto n, stmt.execute());
    // Zero rows means the node or its name changed after the first read, and the caller gets false
    // just as if that read had failed to match.
    return n > 0;
  });
}

// Writes `after` when redo is set and `before` otherwise. In strict mode a row must still hold the
// opposite value: with before 2 and after 5, an undo writes 2 only where the order is 5, so a row
// since moved to 7 is left alone and not counted.
Result<std::uint64_t, std::string> restore_children_order(Db& database, const std::optional<std::string>& parent_uuid,
                                                          const std::vector<OrderChange>& folders,
                                                          const std::vector<OrderChange>& collections, bool redo,
                                                          bool strict) {
  return in_parent(database, "list_folders", parent_uuid,
                   [&](Connection& c, std::optional<std::int64_t> parent) -> Result<std::uint64_t, DbError> {
                     std::uint64_t changed = 0;
                     for (const auto& [table, rows] : {std::pair{"list_folders", &folders}, std::pair{"lists", &collections}}) {
                       if (rows->empty()) continue;
                       // IS rather than = makes the parent test work for the top level too, where
                       // ?3 is NULL. Rows that have moved to another parent since the change do
                       // not match.
                       ORVANE_TRY_ASSIGN(auto stmt, c.prepare(std::string("UPDATE ") + table +
                                                          " SET sort_order = ?2 WHERE uuid = ?1 AND parent_folder_id IS ?3" +
                                                          (strict ? " AND sort_order = ?4" : "")));
                       for (const auto& [uuid, before, after] : *rows) {
                         ORVANE_TRY_ASSIGN(auto n, update_order(stmt, uuid, redo ? after : before, parent,
                                                            strict ? std::optional(redo ? before : after) : std::nullopt));
                         changed += n;
                       }
                     }
                     return changed;
                   });
}

// The flag is the reverse of the one in restore_children_order: here true writes `before`. The
// tables and parent columns come from the tree's description instead of being fixed.
Result<std::uint64_t, std::string> restore_sibling_order(Db& database, std::string_view tree_word,
                                                         const std::optional<std::string>& parent_uuid,
                                                         const std::vector<SiblingRow>& rows, bool undo, bool strict) {
  const auto tree = tree_tables(tree_word);
  if (!tree) return 0;  // a tree this program does not know has nothing to write back
  return in_parent(database, tree->parent_table, parent_uuid,
                   [&](Connection& c, std::optional<std::int64_t> parent) -> Result<std::uint64_t, DbError> {
                     std::uint64_t changed = 0;
                     // One statement per table of the tree, made when a row first needs it.
                     std::vector<std::optional<infra::database::Statement>> writes(tree->children.size());
                     for (const auto& [table, uuid, before, after] : rows) {
                       std::size_t at = 0;
                       while (at < tree->children.size() && tree->children[at].table != table) ++at;
                       // A row naming a table outside this tree is skipped and adds nothing to the
                       // count.
                       if (at == tree->children.size()) continue;
                       if (!writes[at]) {
                         const TreeChildTable& child = tree->children[at];
                         // A row already at the value to write matches too, so a
                         // repeated write-back is harmless.
                         ORVANE_TRY_ASSIGN(writes[at], c.prepare("UPDATE " + std::string(child.table) +
                                                             " SET sort_order = ?2 WHERE uuid = ?1 AND " +
                                                             std::string(child.parent_column) + " IS ?3" +
                                                             (strict ? " AND sort_order IN (?4, ?2)" : "")));
                       }
                       // With before 3 and after 8, a strict undo writes 3 where the order is 8 or
                       // already 3. A row at 3 still counts as changed, because SQLite counts the
                       // rows an UPDATE matches.
                       ORVANE_TRY_ASSIGN(auto n, update_order(*writes[at], uuid, undo ? before : after, parent,
                                                          strict ? std::optional(undo ? after : before) : std::nullopt));
                       changed += n;
                     }
                     return changed;
                   });
}

}  // namespace orvane::domain::mutation
