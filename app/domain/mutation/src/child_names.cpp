/*
 * Takes the names of a node's direct children before its deletion and finds the names that differ
 * afterwards. tables_of maps the kind of tombstone to the tables that hold its children, and both
 * public functions use that mapping, so they search the same places. read_child_names must run
 * while the parent links still exist, since it finds children by parent. record_renamed_children
 * finds them by uuid instead, because the deletion may have changed the parent.
 */
#include "child_names.h"

#include <optional>
#include <string_view>

#include "node_rows.h"

namespace orvane::domain::mutation {

using infra::database::Connection;
using infra::database::Db;
using infra::database::DbError;
namespace db = infra::database::db;

namespace {

struct ChildTable {
  std::string_view table;
  std::string_view parent_column;
  std::string_view name_column;
};

struct NodeTables {
  std::string_view table;
  std::string uuid;
  std::vector<ChildTable> children;
};

// A collection has no children.
std::optional<NodeTables> tables_of(const NodeTombstone& tombstone) {
  if (const auto* t = std::get_if<TagTombstone>(&tombstone)) {
    return NodeTables{"tags", t->uuid, {{"tags", "parent_id", "name"}}};
  }
  if (const auto* f = std::get_if<CollectionFolderTombstone>(&tombstone)) {
    return NodeTables{"list_folders", f->folder.uuid,
                      {{"list_folders", "parent_folder_id", "name"}, {"lists", "parent_folder_id", "name"}}};
  }
  if (const auto* f = std::get_if<OrganizingFolderTombstone>(&tombstone)) {
    return NodeTables{"organizing_folders", f->uuid,
                      {{"organizing_folders", "parent_folder_id", "name"},
                       {"libraries", "parent_folder_id", "display_name"}}};
  }
  return std::nullopt;
}

// Points into the tombstone itself, so an assignment through the result changes the caller's
// object. The kinds handled here must match those in tables_of; a kind known to just one of them
// makes record_renamed_children do nothing.
std::vector<RenamedChild>* renamed_of(NodeTombstone& tombstone) {
  if (auto* t = std::get_if<TagTombstone>(&tombstone)) return &t->renamed;
  if (auto* f = std::get_if<CollectionFolderTombstone>(&tombstone)) return &f->renamed;
  if (auto* f = std::get_if<OrganizingFolderTombstone>(&tombstone)) return &f->renamed;
  return nullptr;
}

}  // namespace

Result<ChildNames, DbError> read_child_names(Db& database, const NodeTombstone& tombstone) {
  const auto tables = tables_of(tombstone);
  if (!tables) return ChildNames();
  return db::with_core(database, [&](Connection& c) -> Result<ChildNames, DbError> {
    ORVANE_TRY_ASSIGN(auto id, node_id_by_uuid(c, tables->table, tables->uuid));
    // A node that is already gone gives an empty list and no error, so the later comparison has
    // nothing to look for.
    if (!id) return ChildNames();
    ChildNames out;
    for (const ChildTable& t : tables->children) {
      ORVANE_TRY_ASSIGN(auto children, node_children(c, t.table, t.parent_column, *id, t.name_column));
      for (auto& [child, uuid_name] : children) out.push_back(std::move(uuid_name));
    }
    return out;
  });
}

Result<void, DbError> record_renamed_children(Db& database, NodeTombstone& tombstone, const ChildNames& before) {
  const auto tables = tables_of(tombstone);
  auto* renamed = renamed_of(tombstone);
  if (!tables || !renamed) return {};
  ORVANE_TRY_ASSIGN(auto found, db::with_core(database, [&](Connection& c) -> Result<std::vector<RenamedChild>, DbError> {
    std::vector<RenamedChild> out;
    for (const auto& [uuid, name] : before) {
      if (uuid.empty()) continue;  // a child without a uuid cannot be found again
      // The list from before does not say which table a child came from, so the tables are tried
      // in turn until one has the uuid.
      for (const ChildTable& t : tables->children) {
        ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT " + std::string(t.name_column) + " FROM " +
                                               std::string(t.table) + " WHERE uuid = ?1"));
        ORVANE_TRY(stmt.bind(1, std::string_view(uuid)));
        ORVANE_TRY_ASSIGN(bool row, stmt.step());
        if (!row) continue;
        ORVANE_TRY_ASSIGN(auto now, stmt.get_text(0));
        // The entry holds the old name and then the new one: a child read as "Kick" that is now
        // "Kick 2" is recorded as uuid, "Kick", "Kick 2". An unchanged name adds nothing.
        if (now != name) out.push_back({uuid, name, std::move(now)});
        // Once the uuid is found the other tables are not searched, whether or not the name
        // changed. A child found in no table is left out silently.
        break;
      }
    }
    return out;
  }));
  *renamed = std::move(found);
  return {};
}

}  // namespace orvane::domain::mutation
