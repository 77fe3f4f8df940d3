#include "domain_mutation/node_tombstones.h"

#include <map>

#include "database/try.h"
#include "domain_collections/node_delete.h"
#include "domain_tags/tag_tree.h"

namespace orvane::domain::mutation {

using infra::database::Connection;
using infra::database::Db;
using infra::database::DbError;
namespace db = infra::database::db;

namespace {

collections::FolderTombstone folder_of(const CollectionFolderTombstone& t) {
  return {t.folder.uuid,       t.folder.name,        t.folder.color,          t.folder.parent_folder_uuid,
          t.folder.sort_order, t.folder.created_at,  t.child_folder_uuids,    t.child_collection_uuids,
          t.renamed};
}

collections::FolderTombstone folder_of(const OrganizingFolderTombstone& t) {
  return {t.uuid,       t.name,       t.color,           t.parent_folder_uuid, t.sort_order,
          t.created_at, t.child_folder_uuids, t.child_library_uuids, t.renamed};
}

}  // namespace

Result<bool, DbError> restore_folder_node_tombstone(Db& database, const NodeTombstone& tombstone) {
  std::optional<std::string> restored;
  if (const auto* t = std::get_if<CollectionFolderTombstone>(&tombstone)) {
    DB_TRY_ASSIGN(restored, collections::restore_folder_tombstone(database, collections::FolderTree::Collection,
                                                                  folder_of(*t)));
  } else if (const auto* t = std::get_if<OrganizingFolderTombstone>(&tombstone)) {
    DB_TRY_ASSIGN(restored, collections::restore_folder_tombstone(database, collections::FolderTree::Organizing,
                                                                  folder_of(*t)));
  } else {
    return unexpected(DbError::other("このノードの種類はここでは復元できません"));
  }
  return restored.has_value();
}

Result<std::optional<DeletedTag>, DbError> delete_tag_by_uuid(Db& database, const std::string& uuid) {
  using Children = std::map<std::int64_t, std::pair<std::string, std::string>>;  // id -> (uuid, name)
  struct Found {
    std::int64_t id = 0;
    Children children;
  };
  DB_TRY_ASSIGN(auto found, db::with_core(database, [&](Connection& c) -> Result<std::optional<Found>, DbError> {
    DB_TRY_ASSIGN(auto tag, c.prepare("SELECT id FROM tags WHERE uuid = ?1"));
    DB_TRY(tag.bind(1, std::string_view(uuid)));
    DB_TRY_ASSIGN(bool row, tag.step());
    if (!row) return std::optional<Found>();
    Found f;
    DB_TRY_ASSIGN(f.id, tag.get_i64(0));
    DB_TRY_ASSIGN(auto kids, c.prepare("SELECT id, COALESCE(uuid, ''), name FROM tags WHERE parent_id = ?1"));
    DB_TRY(kids.bind(1, f.id));
    for (;;) {
      DB_TRY_ASSIGN(bool more, kids.step());
      if (!more) break;
      DB_TRY_ASSIGN(auto id, kids.get_i64(0));
      DB_TRY_ASSIGN(auto child_uuid, kids.get_text(1));
      DB_TRY_ASSIGN(auto name, kids.get_text(2));
      f.children.emplace(id, std::pair{std::move(child_uuid), std::move(name)});
    }
    return std::optional<Found>(std::move(f));
  }));
  if (!found) return std::optional<DeletedTag>();
  DB_TRY_ASSIGN(auto renames, tags::remove_tag_keep_children(database, found->id));
  DeletedTag deleted{static_cast<std::uint32_t>(found->id), {}};
  for (const auto& [child, numbered] : renames) {
    auto it = found->children.find(child);
    if (it != found->children.end()) deleted.renamed.push_back({it->second.first, it->second.second, numbered});
  }
  return std::optional<DeletedTag>(std::move(deleted));
}

}  // namespace orvane::domain::mutation
