#include <map>

#include "database/try.h"
#include "domain_collections/collections.h"
#include "domain_collections/organizing_folders.h"
#include "domain_mutation/node_tombstones.h"

namespace orvane::domain::mutation {

using infra::database::Connection;
using infra::database::Db;
using infra::database::DbError;
using infra::database::TransactionKind;
namespace db = infra::database::db;
namespace coll = collections;

namespace {

using Children = std::map<std::int64_t, std::pair<std::string, std::string>>;  // id -> (uuid, name)

Result<std::optional<std::int64_t>, DbError> one_int(Connection& c, const std::string& sql,
                                                     std::optional<std::int64_t> a, std::string_view text = {}) {
  DB_TRY_ASSIGN(auto stmt, c.prepare(sql));
  if (!text.empty()) {
    DB_TRY(stmt.bind(1, text));
  } else {
    DB_TRY(stmt.bind(1, a));
  }
  DB_TRY_ASSIGN(bool row, stmt.step());
  if (!row) return std::optional<std::int64_t>();
  DB_TRY_ASSIGN(auto value, stmt.get_opt_i64(0));
  return value;
}

Result<Children, DbError> child_folders(Connection& c, std::string_view table, std::int64_t id) {
  DB_TRY_ASSIGN(auto stmt, c.prepare("SELECT id, COALESCE(uuid, ''), name FROM " + std::string(table) +
                                     " WHERE parent_folder_id = ?1"));
  DB_TRY(stmt.bind(1, id));
  Children out;
  for (;;) {
    DB_TRY_ASSIGN(bool more, stmt.step());
    if (!more) break;
    DB_TRY_ASSIGN(auto child, stmt.get_i64(0));
    DB_TRY_ASSIGN(auto uuid, stmt.get_text(1));
    DB_TRY_ASSIGN(auto name, stmt.get_text(2));
    out.emplace(child, std::pair{std::move(uuid), std::move(name)});
  }
  return out;
}

std::vector<RenamedChild> renamed_of(const Children& before, const std::vector<std::pair<std::int64_t, std::string>>& renames) {
  std::vector<RenamedChild> out;
  for (const auto& [id, numbered] : renames) {
    auto it = before.find(id);
    if (it != before.end()) out.push_back({it->second.first, it->second.second, numbered});
  }
  return out;
}

// A collection folder: child folders (numbered on a clash) and collections
// move up behind the parent's own children, the folder goes, the parent's
// children are renumbered.
Result<std::vector<RenamedChild>, DbError> remove_collection_folder(Connection& c, std::int64_t id) {
  DB_TRY_ASSIGN(auto parent, one_int(c, "SELECT parent_folder_id FROM list_folders WHERE id = ?1", id));
  DB_TRY_ASSIGN(auto max_folder, one_int(c, "SELECT COALESCE(MAX(sort_order), -1) FROM list_folders "
                                            "WHERE parent_folder_id IS ?1", parent));
  DB_TRY_ASSIGN(auto max_list, one_int(c, "SELECT COALESCE(MAX(sort_order), -1) FROM lists WHERE parent_folder_id "
                                          "IS ?1 AND kind NOT IN ('pin', 'system')", parent));
  DB_TRY_ASSIGN(auto before, child_folders(c, "list_folders", id));
  std::vector<coll::FolderRename> renames;
  DB_TRY(coll::reparent_collection_children(c, coll::NodeKind::Folder, id, parent, max_folder.value_or(-1) + 1, renames));
  DB_TRY(coll::reparent_collection_children(c, coll::NodeKind::Collection, id, parent, max_list.value_or(-1) + 1, renames));
  DB_TRY_ASSIGN(auto del, c.prepare("DELETE FROM list_folders WHERE id = ?1"));
  DB_TRY(del.bind(1, id));
  DB_TRY(del.execute());
  DB_TRY(coll::renumber_collection_siblings(c, coll::NodeKind::Folder, parent));
  DB_TRY(coll::renumber_collection_siblings(c, coll::NodeKind::Collection, parent));
  return renamed_of(before, renames);
}

// An organizing folder: the same with its sub-folders and libraries.
Result<std::vector<RenamedChild>, DbError> remove_organizing_folder(Connection& c, std::int64_t id) {
  DB_TRY_ASSIGN(auto parent, one_int(c, "SELECT parent_folder_id FROM organizing_folders WHERE id = ?1", id));
  DB_TRY_ASSIGN(auto max_folder, one_int(c, "SELECT COALESCE(MAX(sort_order), -1) FROM organizing_folders "
                                            "WHERE parent_folder_id IS ?1", parent));
  DB_TRY_ASSIGN(auto max_library, one_int(c, "SELECT COALESCE(MAX(sort_order), -1) FROM libraries "
                                             "WHERE parent_folder_id IS ?1", parent));
  DB_TRY_ASSIGN(auto before, child_folders(c, "organizing_folders", id));
  DB_TRY_ASSIGN(auto kids, c.prepare("SELECT id, name FROM organizing_folders WHERE parent_folder_id = ?1 "
                                     "ORDER BY sort_order, id"));
  DB_TRY(kids.bind(1, id));
  std::vector<std::pair<std::int64_t, std::string>> order;
  for (;;) {
    DB_TRY_ASSIGN(bool more, kids.step());
    if (!more) break;
    DB_TRY_ASSIGN(auto child, kids.get_i64(0));
    DB_TRY_ASSIGN(auto name, kids.get_text(1));
    order.emplace_back(child, std::move(name));
  }
  std::vector<std::pair<std::int64_t, std::string>> renames;
  DB_TRY_ASSIGN(auto move, c.prepare("UPDATE organizing_folders SET parent_folder_id = ?2, name = ?3, sort_order = ?4 "
                                     "WHERE id = ?1"));
  std::int64_t position = max_folder.value_or(-1);
  for (const auto& [child, name] : order) {
    DB_TRY_ASSIGN(auto unique, coll::unique_organizing_folder_name(c, parent, {child, id}, name));
    move.reset();
    DB_TRY(move.bind(1, child));
    DB_TRY(move.bind(2, parent));
    DB_TRY(move.bind(3, std::string_view(unique)));
    DB_TRY(move.bind(4, ++position));
    DB_TRY(move.execute());
    if (unique != name) renames.emplace_back(child, unique);
  }
  DB_TRY_ASSIGN(auto libraries, c.prepare("UPDATE libraries SET parent_folder_id = ?2, sort_order = sort_order + ?3 + 1 "
                                          "WHERE parent_folder_id = ?1"));
  DB_TRY(libraries.bind(1, id));
  DB_TRY(libraries.bind(2, parent));
  DB_TRY(libraries.bind(3, max_library.value_or(-1)));
  DB_TRY(libraries.execute());
  DB_TRY_ASSIGN(auto del, c.prepare("DELETE FROM organizing_folders WHERE id = ?1"));
  DB_TRY(del.bind(1, id));
  DB_TRY(del.execute());
  DB_TRY(coll::renumber_tree_siblings(c, true, parent));
  DB_TRY(coll::renumber_tree_siblings(c, false, parent));
  return renamed_of(before, renames);
}

Result<void, DbError> remove_collection(Connection& c, std::int64_t id) {
  DB_TRY_ASSIGN(auto parent, one_int(c, "SELECT parent_folder_id FROM lists WHERE id = ?1", id));
  DB_TRY_ASSIGN(auto del, c.prepare("DELETE FROM lists WHERE id = ?1 AND kind != 'system'"));
  DB_TRY(del.bind(1, id));
  DB_TRY(del.execute());
  return coll::renumber_collection_siblings(c, coll::NodeKind::Collection, parent);
}

}  // namespace

Result<std::optional<std::vector<RenamedChild>>, DbError> delete_node_by_tombstone(Db& database,
                                                                                   const NodeTombstone& tombstone) {
  using Out = std::optional<std::vector<RenamedChild>>;
  return db::with_core_mut(database, [&](Connection& c) -> Result<Out, DbError> {
    DB_TRY_ASSIGN(auto tx, c.begin(TransactionKind::Deferred));
    Out out;
    if (const auto* t = std::get_if<CollectionTombstone>(&tombstone)) {
      DB_TRY_ASSIGN(auto id, one_int(c, "SELECT id FROM lists WHERE uuid = ?1 AND kind IN ('collection','smart')",
                                     std::nullopt, t->uuid));
      if (!id) return Out();
      DB_TRY(remove_collection(c, *id));
      out.emplace();
    } else if (const auto* t = std::get_if<CollectionFolderTombstone>(&tombstone)) {
      DB_TRY_ASSIGN(auto id, one_int(c, "SELECT id FROM list_folders WHERE uuid = ?1", std::nullopt, t->folder.uuid));
      if (!id) return Out();
      DB_TRY_ASSIGN(auto renamed, remove_collection_folder(c, *id));
      out = std::move(renamed);
    } else if (const auto* t = std::get_if<OrganizingFolderTombstone>(&tombstone)) {
      DB_TRY_ASSIGN(auto id, one_int(c, "SELECT id FROM organizing_folders WHERE uuid = ?1", std::nullopt, t->uuid));
      if (!id) return Out();
      DB_TRY_ASSIGN(auto renamed, remove_organizing_folder(c, *id));
      out = std::move(renamed);
    } else {
      return unexpected(DbError::other("tags are deleted by delete_tag_by_uuid"));
    }
    DB_TRY(tx.commit());
    return out;
  });
}

}  // namespace orvane::domain::mutation
