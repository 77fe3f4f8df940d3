/*
 * Finds out which children would be renamed by deleting nodes, by really running the deletions
 * inside one transaction and rolling it back. The result holds one list per requested node, in
 * request order, and a list is empty when the node has no row or causes no rename. The deletions
 * share a connection and run one after another, so a later one sees the tree as the earlier ones
 * left it.
 */
#include "domain_mutation/node_delete_preview.h"

#include <utility>

#include "base/result.h"
#include "domain_collections/node_removal.h"
#include "domain_tags/tag_tree.h"
#include "node_rows.h"

namespace orvane::domain::mutation {

using infra::database::Connection;
using infra::database::Db;
using infra::database::DbError;
using infra::database::TransactionKind;
namespace db = infra::database::db;
namespace coll = collections;

namespace {

struct Shape {
  std::string_view table, parent_column;
};

Result<bool, DbError> exists(Connection& c, std::string_view table, std::int64_t id) {
  // A table name cannot be bound as a parameter, so it is spliced into the SQL and has to come
  // from the fixed names in delete_in; the id is bound.
  ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT 1 FROM " + std::string(table) + " WHERE id = ?1"));
  ORVANE_TRY(stmt.bind(1, id));
  ORVANE_TRY_ASSIGN(bool row, stmt.step());
  return row;
}

// The deletion of one node, its renames against its children as they were.
Result<std::vector<RenamedChild>, DbError> delete_in(Connection& c, std::string_view kind, std::int64_t id) {
  std::vector<RenamedChild> out;
  if (kind == "collection") {
    ORVANE_TRY_ASSIGN(bool found, exists(c, "lists", id));
    // A collection yields no renames, yet its removal has to run so that later deletions in the
    // batch meet the tree without it.
    if (found) ORVANE_TRY(coll::remove_collection(c, id));
    return out;
  }
  if (kind != "tag" && kind != "collection_folder" && kind != "organizing_folder") {
    return unexpected(DbError::other("unknown kind: " + std::string(kind)));
  }
  const Shape shape = kind == "tag"                 ? Shape{"tags", "parent_id"}
                      : kind == "collection_folder" ? Shape{"list_folders", "parent_folder_id"}
                                                    : Shape{"organizing_folders", "parent_folder_id"};
  ORVANE_TRY_ASSIGN(bool found, exists(c, shape.table, id));
  if (!found) return out;
  // The removal below reports just child ids and new names, so what the children were before has
  // to be read first.
  ORVANE_TRY_ASSIGN(auto before, node_children(c, shape.table, shape.parent_column, id));
  std::vector<std::pair<std::int64_t, std::string>> renames;
  if (kind == "tag") {
    ORVANE_TRY_ASSIGN(auto removed, tags::remove_tag_rows(c, id));
    if (removed) renames = std::move(*removed);
  } else {
    ORVANE_TRY_ASSIGN(auto folders, kind == "collection_folder" ? coll::remove_collection_folder(c, id)
                                                                : coll::remove_organizing_folder(c, id));
    renames.assign(folders.begin(), folders.end());
  }
  for (const auto& [child, numbered] : renames) {
    // A renamed id that was not among the children read before the removal is dropped.
    if (auto it = before.find(child); it != before.end()) out.push_back({it->second.first, it->second.second, numbered});
  }
  return out;
}

}  // namespace

Result<std::vector<std::vector<RenamedChild>>, DbError> preview_node_deletions(Db& database,
                                                                               const std::vector<NodeToDelete>& nodes) {
  using Out = std::vector<std::vector<RenamedChild>>;
  return db::with_core_mut(database, [&](Connection& c) -> Result<Out, DbError> {
    ORVANE_TRY_ASSIGN(auto tx, c.begin(TransactionKind::Deferred));
    Out out;
    for (const auto& node : nodes) {
      ORVANE_TRY_ASSIGN(auto renamed, delete_in(c, node.kind, node.id));
      out.push_back(std::move(renamed));
    }
    tx.rollback();  // never committed, also when a deletion above failed
    return out;
  });
}

}  // namespace orvane::domain::mutation
