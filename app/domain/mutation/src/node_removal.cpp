/*
 * Removes a collection or folder named by its tombstone's uuid, in one transaction, and reports
 * the children that the removal renamed. The uuid is first turned into the current row id; a
 * folder's children are then read before the removal, since the reported old names come from that
 * read. An empty result means the node was already gone, while an empty list means it was removed
 * and nothing was renamed.
 */
#include <map>

#include "base/result.h"
#include "domain_collections/collections.h"
#include "domain_collections/node_removal.h"
#include "domain_mutation/node_tombstones.h"
#include "node_rows.h"

namespace orvane::domain::mutation {

using infra::database::Connection;
using infra::database::Db;
using infra::database::DbError;
using infra::database::TransactionKind;
namespace db = infra::database::db;
namespace coll = collections;

namespace {

using Children = NodeChildren;

// A non-empty `text` is bound in place of `a`. A missing row and a NULL column both give an empty
// result.
Result<std::optional<std::int64_t>, DbError> one_int(Connection& c, const std::string& sql,
                                                     std::optional<std::int64_t> a, std::string_view text = {}) {
  ORVANE_TRY_ASSIGN(auto stmt, c.prepare(sql));
  if (!text.empty()) {
    ORVANE_TRY(stmt.bind(1, text));
  } else {
    ORVANE_TRY(stmt.bind(1, a));
  }
  ORVANE_TRY_ASSIGN(bool row, stmt.step());
  if (!row) return std::optional<std::int64_t>();
  ORVANE_TRY_ASSIGN(auto value, stmt.get_opt_i64(0));
  return value;
}

// Joins the new names with the uuids and names read earlier: child 7 held as ("u7", "Mix") with
// the rename (7, "Mix 2") gives ("u7", "Mix", "Mix 2"). A rename of a node that was not a direct
// child is dropped.
std::vector<RenamedChild> renamed_of(const Children& before, const std::vector<coll::FolderRename>& renames) {
  std::vector<RenamedChild> out;
  for (const auto& [id, numbered] : renames) {
    auto it = before.find(id);
    if (it != before.end()) out.push_back({it->second.first, it->second.second, numbered});
  }
  return out;
}

}  // namespace

Result<std::optional<std::vector<RenamedChild>>, DbError> delete_node_by_tombstone(Db& database,
                                                                                   const NodeTombstone& tombstone) {
  using Out = std::optional<std::vector<RenamedChild>>;
  return db::with_core_mut(database, [&](Connection& c) -> Result<Out, DbError> {
    ORVANE_TRY_ASSIGN(auto tx, c.begin(TransactionKind::Deferred));
    Out out;
    if (const auto* t = std::get_if<CollectionTombstone>(&tombstone)) {
      ORVANE_TRY_ASSIGN(auto id, one_int(c, "SELECT id FROM lists WHERE uuid = ?1 AND kind IN ('collection','smart')",
                                     std::nullopt, t->uuid));
      if (!id) return Out();
      ORVANE_TRY(coll::remove_collection(c, *id));
      // An engaged but empty list: removed, with no children to report.
      out.emplace();
    } else if (const auto* t = std::get_if<CollectionFolderTombstone>(&tombstone)) {
      ORVANE_TRY_ASSIGN(auto id, one_int(c, "SELECT id FROM list_folders WHERE uuid = ?1", std::nullopt, t->folder.uuid));
      if (!id) return Out();
      ORVANE_TRY_ASSIGN(auto before, node_children(c, "list_folders", "parent_folder_id", *id));
      ORVANE_TRY_ASSIGN(auto renames, coll::remove_collection_folder(c, *id));
      out = renamed_of(before, renames);
    } else if (const auto* t = std::get_if<OrganizingFolderTombstone>(&tombstone)) {
      ORVANE_TRY_ASSIGN(auto id, one_int(c, "SELECT id FROM organizing_folders WHERE uuid = ?1", std::nullopt, t->uuid));
      if (!id) return Out();
      ORVANE_TRY_ASSIGN(auto before, node_children(c, "organizing_folders", "parent_folder_id", *id));
      ORVANE_TRY_ASSIGN(auto renames, coll::remove_organizing_folder(c, *id));
      out = renamed_of(before, renames);
    } else {
      // A tombstone not handled above ends here, before anything is written.
      return unexpected(DbError::other("tags are deleted by delete_tag_by_uuid"));
    }
    ORVANE_TRY(tx.commit());
    return out;
  });
}

}  // namespace orvane::domain::mutation
