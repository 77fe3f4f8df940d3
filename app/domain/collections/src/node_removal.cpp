/*
 * Deletes one node from a stored tree and keeps the tree whole around it: whatever sat inside a
 * removed folder moves up to that folder's parent, and the remaining siblings are numbered afresh.
 * Each removal first reads the parent, because that link is lost with the row, and the folder
 * removals then move children, delete and renumber in that order. The statements run straight on
 * the connection passed in and no transaction is begun here, so whether a failure halfway undoes
 * the earlier steps depends on the caller. The folder removals return the children whose names had
 * to change.
 */
#include "domain_collections/node_removal.h"

#include <string>
#include <utility>

#include "base/result.h"
#include "domain_collections/organizing_folders.h"

namespace orvane::domain::collections {

namespace {

// Runs a query with one bound value and reads one integer from its first row. No row and a NULL
// column both come back as an empty optional, so for a parent lookup an unknown id looks the same
// as a node at the top level.
Result<std::optional<std::int64_t>, DbError> one_int(Connection& c, const std::string& sql,
                                                     std::optional<std::int64_t> bound) {
  ORVANE_TRY_ASSIGN(auto stmt, c.prepare(sql));
  ORVANE_TRY(stmt.bind(1, bound));
  ORVANE_TRY_ASSIGN(bool row, stmt.step());
  if (!row) return std::optional<std::int64_t>();
  ORVANE_TRY_ASSIGN(auto value, stmt.get_opt_i64(0));
  return value;
}

Result<void, DbError> delete_row(Connection& c, const std::string& sql, std::int64_t id) {
  ORVANE_TRY_ASSIGN(auto del, c.prepare(sql));
  ORVANE_TRY(del.bind(1, id));
  ORVANE_TRY(del.execute());
  return {};
}

}  // namespace

// The parent is read before the delete, since afterwards no row is left to tell which siblings
// need new positions. A system list is spared by the `kind` condition: the delete then matches
// nothing and still succeeds, and the siblings are renumbered all the same.
Result<void, DbError> remove_collection(Connection& c, std::int64_t id) {
  ORVANE_TRY_ASSIGN(auto parent, one_int(c, "SELECT parent_folder_id FROM lists WHERE id = ?1", id));
  ORVANE_TRY(delete_row(c, "DELETE FROM lists WHERE id = ?1 AND kind != 'system'", id));
  return renumber_collection_siblings(c, NodeKind::Collection, parent);
}

Result<std::vector<FolderRename>, DbError> remove_collection_folder(Connection& c, std::int64_t id) {
  ORVANE_TRY_ASSIGN(auto parent, one_int(c, "SELECT parent_folder_id FROM list_folders WHERE id = ?1", id));
  // `IS` rather than `=` lets an empty parent match the NULL of top-level rows. With no siblings
  // COALESCE gives -1, so the first free position becomes 0.
  ORVANE_TRY_ASSIGN(auto max_folder, one_int(c, "SELECT COALESCE(MAX(sort_order), -1) FROM list_folders "
                                            "WHERE parent_folder_id IS ?1", parent));
  ORVANE_TRY_ASSIGN(auto max_list, one_int(c, "SELECT COALESCE(MAX(sort_order), -1) FROM lists WHERE parent_folder_id "
                                          "IS ?1 AND kind NOT IN ('pin', 'system')", parent));
  std::vector<FolderRename> renames;
  // Folders and collections are positioned separately, each after the last sibling of its own
  // kind: with parent folders at 0, 1 and 2 the moved ones start at 3. The removed folder still
  // counts as a sibling here, and the renumbering after the delete closes the gap it leaves.
  ORVANE_TRY(reparent_collection_children(c, NodeKind::Folder, id, parent, max_folder.value_or(-1) + 1, renames));
  ORVANE_TRY(reparent_collection_children(c, NodeKind::Collection, id, parent, max_list.value_or(-1) + 1, renames));
  ORVANE_TRY(delete_row(c, "DELETE FROM list_folders WHERE id = ?1", id));
  ORVANE_TRY(renumber_collection_siblings(c, NodeKind::Folder, parent));
  ORVANE_TRY(renumber_collection_siblings(c, NodeKind::Collection, parent));
  return renames;
}

Result<std::vector<FolderRename>, DbError> remove_organizing_folder(Connection& c, std::int64_t id) {
  ORVANE_TRY_ASSIGN(auto parent, one_int(c, "SELECT parent_folder_id FROM organizing_folders WHERE id = ?1", id));
  ORVANE_TRY_ASSIGN(auto max_folder, one_int(c, "SELECT COALESCE(MAX(sort_order), -1) FROM organizing_folders "
                                            "WHERE parent_folder_id IS ?1", parent));
  ORVANE_TRY_ASSIGN(auto max_library, one_int(c, "SELECT COALESCE(MAX(sort_order), -1) FROM libraries "
                                             "WHERE parent_folder_id IS ?1", parent));
  // The children are read into `order` in full before the first update, so the loop that rewrites
  // `parent_folder_id` does not change the rows this query is still stepping through.
  ORVANE_TRY_ASSIGN(auto kids, c.prepare("SELECT id, name FROM organizing_folders WHERE parent_folder_id = ?1 "
                                     "ORDER BY sort_order, id"));
  ORVANE_TRY(kids.bind(1, id));
  std::vector<std::pair<std::int64_t, std::string>> order;
  for (;;) {
    ORVANE_TRY_ASSIGN(bool more, kids.step());
    if (!more) break;
    ORVANE_TRY_ASSIGN(auto child, kids.get_i64(0));
    ORVANE_TRY_ASSIGN(auto name, kids.get_text(1));
    order.emplace_back(child, std::move(name));
  }
  std::vector<FolderRename> renames;
  ORVANE_TRY_ASSIGN(auto move, c.prepare("UPDATE organizing_folders SET parent_folder_id = ?2, name = ?3, sort_order = ?4 "
                                     "WHERE id = ?1"));
  std::int64_t position = max_folder.value_or(-1);
  for (const auto& [child, name] : order) {
    // Names are checked anew for each child, so a child moved earlier in the loop counts as taken
    // for the next. The child itself and the folder being removed are excluded: a child with the
    // same name as its vanishing parent can keep it.
    ORVANE_TRY_ASSIGN(auto unique, unique_organizing_folder_name(c, parent, {child, id}, name));
    move.reset();
    ORVANE_TRY(move.bind(1, child));
    ORVANE_TRY(move.bind(2, parent));
    ORVANE_TRY(move.bind(3, std::string_view(unique)));
    // Starts from the highest position in use, so the increment comes before the bind: with a
    // maximum of 4 the first child gets 5.
    ORVANE_TRY(move.bind(4, ++position));
    ORVANE_TRY(move.execute());
    if (unique != name) renames.emplace_back(child, unique);
  }
  // One statement shifts all libraries past those already in the parent and keeps their relative
  // order. With a parent maximum of 4, libraries at 0 and 2 land on 5 and 7; with none there, -1 +
  // 1 adds nothing. Names are left alone.
  ORVANE_TRY_ASSIGN(auto libraries, c.prepare("UPDATE libraries SET parent_folder_id = ?2, sort_order = sort_order + ?3 + 1 "
                                          "WHERE parent_folder_id = ?1"));
  ORVANE_TRY(libraries.bind(1, id));
  ORVANE_TRY(libraries.bind(2, parent));
  ORVANE_TRY(libraries.bind(3, max_library.value_or(-1)));
  ORVANE_TRY(libraries.execute());
  ORVANE_TRY(delete_row(c, "DELETE FROM organizing_folders WHERE id = ?1", id));
  ORVANE_TRY(renumber_tree_siblings(c, true, parent));
  ORVANE_TRY(renumber_tree_siblings(c, false, parent));
  return renames;
}

}  // namespace orvane::domain::collections
