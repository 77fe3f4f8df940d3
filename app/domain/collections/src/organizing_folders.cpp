/*
 * Names, orders and moves nodes of the organizing tree, whose folders and libraries live in two
 * tables under a shared parent column. A flag picks the table, and the same SQL then serves both
 * kinds. Only the move opens a transaction; the other two functions work on the caller's
 * connection and so can be steps of a larger change.
 */
#include "domain_collections/organizing_folders.h"

#include <fmt/format.h>

#include "base/result.h"
#include "database/collections.h"
#include "domain_tags/tree_rows.h"
#include "tree_move.h"

namespace orvane::domain::collections {

using infra::database::TransactionKind;
namespace db = infra::database::db;

namespace {

// Both members go into SQL text as identifiers, which cannot be bound as parameters. They view
// string literals, so copies stay valid.
struct Table {
  std::string_view name;
  std::string_view name_column;
};

Table table_of(bool is_folder) {
  return is_folder ? Table{"organizing_folders", "name"} : Table{"libraries", "display_name"};
}

}  // namespace

Result<std::string, DbError> unique_organizing_folder_name(Connection& core, ParentFolder parent,
                                                           const std::vector<std::int64_t>& exclude,
                                                           std::string_view wanted) {
  ORVANE_TRY_ASSIGN(auto taken,
                tree::taken_child_names(core, "organizing_folders", "name", parent, exclude));
  return infra::database::unique_name(taken, wanted);
}

// Reads the siblings in their present order and hands the ids to `write_positions` in that order.
// Equal `sort_order` values are settled by name; an empty parent selects the top level through
// `IS`.
Result<void, DbError> renumber_tree_siblings(Connection& core, bool is_folder, ParentFolder parent) {
  Table table = table_of(is_folder);
  ORVANE_TRY_ASSIGN(auto ids, tree::read_ids(core, fmt::format(
      "SELECT id FROM {} WHERE parent_folder_id IS ?1 ORDER BY sort_order, {}", table.name,
      table.name_column), parent));
  return tree::write_positions(core, table.name, ids);
}

Result<std::optional<std::string>, DbError> move_organizing_folder(Db& db, bool is_folder,
                                                                  std::int64_t id,
                                                                  ParentFolder new_parent,
                                                                  std::uint32_t position) {
  Table table = table_of(is_folder);
  const TreeMove move{table.name, table.name_column, "", is_folder,
                      "organizing folder ancestry too deep (cycle?)"};
  return db::with_core_mut(db, [&](Connection& c) -> Result<std::optional<std::string>, DbError> {
    ORVANE_TRY_ASSIGN(auto tx, c.begin(TransactionKind::Deferred));
    // An error here leaves the lambda before the commit is reached.
    ORVANE_TRY_ASSIGN(auto new_name, move_tree_node(c, move, id, new_parent, position));
    ORVANE_TRY(tx.commit());
    return new_name;
  });
}

}  // namespace orvane::domain::collections
