#include "domain_mutation/node_tombstones.h"

#include <map>

#include "base/clock.h"
#include "base/logging.h"
#include "base/result.h"
#include "base/unicode.h"
#include "database/collections.h"
#include "domain_collections/node_delete.h"
#include "domain_library/library_sets.h"
#include "domain_mutation/node_kinds.h"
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
          t.renamed,           t.id};
}

collections::FolderTombstone folder_of(const OrganizingFolderTombstone& t) {
  return {t.uuid,       t.name,       t.color,           t.parent_folder_uuid, t.sort_order,
          t.created_at, t.child_folder_uuids, t.child_library_uuids, t.renamed, t.id};
}

constexpr std::string_view kTreeLog = "orvane::domain::mutation::tree";

// Where a creatable node kind lives, and how its children are counted (?1 =
// its id); undo keeps a node that has any.
struct KindTables {
  std::string_view table;
  std::string_view parent_table;
  std::string_view children;
};

std::optional<KindTables> tables_of(std::string_view kind) {
  std::string_view children;
  if (kind == "tag") children = "SELECT COUNT(*) FROM tags WHERE parent_id = ?1";
  if (kind == "organizing_folder") {
    children = "SELECT (SELECT COUNT(*) FROM organizing_folders WHERE parent_folder_id = ?1) + "
               "(SELECT COUNT(*) FROM libraries WHERE parent_folder_id = ?1)";
  }
  if (kind == "collection_folder") {
    children = "SELECT (SELECT COUNT(*) FROM list_folders WHERE parent_folder_id = ?1) + "
               "(SELECT COUNT(*) FROM lists WHERE parent_folder_id = ?1)";
  }
  if (kind == "collection") children = "SELECT COUNT(*) FROM list_items WHERE list_id = ?1";
  auto tables = node_kind_tables(kind);
  if (children.empty() || !tables) return std::nullopt;
  return KindTables{tables->table, tables->parent_table, children};
}

Result<std::optional<std::int64_t>, DbError> id_by_uuid(Connection& c, std::string_view table, std::string_view uuid) {
  ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT id FROM " + std::string(table) + " WHERE uuid = ?1"));
  ORVANE_TRY(stmt.bind(1, uuid));
  ORVANE_TRY_ASSIGN(bool row, stmt.step());
  if (!row) return std::optional<std::int64_t>();
  ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
  return std::optional<std::int64_t>(id);
}

void tree_warn(std::string_view message, const NodeCreate& r, std::string error = {}) {
  std::vector<logging::Field> fields{{"uuid", r.uuid}, {"kind", r.kind}};
  if (!error.empty()) fields.push_back({"error", std::move(error)});
  logging::record(logging::Level::Warn, kTreeLog, message, std::move(fields));
}

// The old id where it is free, so records that name it keep working.
Result<void, DbError> keep_created_id(Connection& c, std::string_view table, const NodeCreate& r) {
  if (!r.id) return {};
  ORVANE_TRY_ASSIGN(auto same_id, c.prepare("UPDATE " + std::string(table) + " SET id = ?1 WHERE uuid = ?2 "
                                        "AND NOT EXISTS (SELECT 1 FROM " + std::string(table) + " WHERE id = ?1)"));
  ORVANE_TRY(same_id.bind(1, std::int64_t{*r.id}));
  ORVANE_TRY(same_id.bind(2, std::string_view(r.uuid)));
  ORVANE_TRY_ASSIGN(auto changed, same_id.execute());
  if (changed == 0) {
    logging::record(logging::Level::Info, kTreeLog, "redo: 作った時の id が使われているため新しい id で作り直した",
                    {{"kind", r.kind}, {"id", std::to_string(*r.id)}});
  }
  return {};
}

// A plain collection or collection folder comes back even when its name was
// taken meanwhile: creation numbers the name, as it does for the user.
Result<bool, std::string> redo_list_node_create(Db& database, const NodeCreate& r, std::string_view table) {
  const bool is_list = r.kind == "collection";
  struct Found {
    bool exists = false;
    bool parent_gone = false;
    std::optional<std::uint32_t> parent;
  };
  auto found = db::with_core(database, [&](Connection& c) -> Result<Found, DbError> {
    Found f;
    ORVANE_TRY_ASSIGN(auto existing, id_by_uuid(c, table, r.uuid));
    f.exists = existing.has_value();
    if (f.exists || !r.parent_uuid) return f;
    ORVANE_TRY_ASSIGN(auto parent, id_by_uuid(c, "list_folders", *r.parent_uuid));
    f.parent_gone = !parent;
    if (parent) f.parent = static_cast<std::uint32_t>(*parent);
    return f;
  });
  if (!found) return unexpected(found.error().display());
  if (found->exists) return true;
  if (found->parent_gone) {
    logging::record(logging::Level::Warn, "orvane::domain::mutation::organize",
                    "organize redo: 作成ノードの親が消えているため再作成を skip", {{"uuid", r.uuid}});
    return false;
  }
  auto made = infra::database::create_list_or_folder(database, is_list, r.uuid, r.name, found->parent);
  ORVANE_TRY(made);
  auto kept = db::with_core_mut(database, [&](Connection& c) { return keep_created_id(c, table, r); });
  if (!kept) return unexpected(kept.error().display());
  return true;
}

// One transaction: nothing of the collection comes back unless all of it does.
Result<bool, DbError> restore_collection_tombstone(Db& database, const CollectionTombstone& t) {
  return db::with_core_mut(database, [&](Connection& c) -> Result<bool, DbError> {
    ORVANE_TRY_ASSIGN(auto tx, c.begin(infra::database::TransactionKind::Deferred));
    ORVANE_TRY_ASSIGN(auto existing, id_by_uuid(c, "lists", t.uuid));
    if (existing) return false;
    // Collection names are unique across the whole tree, so a taken one gets
    // the first free number.
    std::string name = t.name;
    for (int n = 1;; ++n) {
      ORVANE_TRY_ASSIGN(bool taken, collections::collection_name_exists(c, name));
      if (!taken) break;
      name = t.name + " (" + std::to_string(n) + ")";
    }
    std::optional<std::int64_t> parent;
    if (t.parent_folder_uuid) {
      ORVANE_TRY_ASSIGN(parent, id_by_uuid(c, "list_folders", *t.parent_folder_uuid));
    }
    // The collection comes back before the siblings at its old position when
    // their renumbering by the deletion was lost (a change cut short); an
    // undo that already put them back moves nothing.
    ORVANE_TRY_ASSIGN(auto shift, c.prepare(
        "UPDATE lists SET sort_order = sort_order + 1 WHERE parent_folder_id IS ?1 AND sort_order >= ?2 AND kind NOT "
        "IN ('pin', 'system') AND EXISTS (SELECT 1 FROM lists WHERE parent_folder_id IS ?1 AND sort_order = ?2 AND "
        "name < ?3 AND kind NOT IN ('pin', 'system'))"));
    ORVANE_TRY(shift.bind(1, parent));
    ORVANE_TRY(shift.bind(2, t.sort_order));
    ORVANE_TRY(shift.bind(3, std::string_view(name)));
    ORVANE_TRY(shift.execute());
    // Its old id where no row holds it (collection ids are never given twice,
    // so only a catalogue from before that holds it): references by id reach
    // it again.
    std::optional<std::int64_t> old_id;
    if (t.id) {
      ORVANE_TRY_ASSIGN(auto held, c.prepare("SELECT 1 FROM lists WHERE id = ?1"));
      ORVANE_TRY(held.bind(1, *t.id));
      ORVANE_TRY_ASSIGN(bool taken, held.step());
      if (!taken) old_id = t.id;
    }
    ORVANE_TRY_ASSIGN(auto insert, c.prepare(
        "INSERT INTO lists (uuid, kind, name, color, parent_folder_id, sort_order, sort_key, sort_direction, query, "
        "archived_at, created_at, updated_at, locked, id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, NULL, ?10, ?11, "
        "?12, ?13)"));
    auto text = [&](int i, const std::optional<std::string>& v) {
      return v ? insert.bind(i, std::string_view(*v)) : insert.bind_null(i);
    };
    ORVANE_TRY(insert.bind(1, std::string_view(t.uuid)));
    ORVANE_TRY(insert.bind(2, std::string_view(t.kind)));
    ORVANE_TRY(insert.bind(3, std::string_view(name)));
    ORVANE_TRY(text(4, t.color));
    ORVANE_TRY(insert.bind(5, parent));
    ORVANE_TRY(insert.bind(6, t.sort_order));
    ORVANE_TRY(text(7, t.sort_key));
    ORVANE_TRY(text(8, t.sort_direction));
    ORVANE_TRY(text(9, t.query));
    ORVANE_TRY(insert.bind(10, t.created_at));
    ORVANE_TRY(insert.bind(11, t.updated_at));
    ORVANE_TRY(insert.bind(12, std::int64_t{t.locked ? 1 : 0}));
    ORVANE_TRY(insert.bind(13, old_id));
    ORVANE_TRY(insert.execute());
    ORVANE_TRY_ASSIGN(auto id, id_by_uuid(c, "lists", t.uuid));
    ORVANE_TRY_ASSIGN(auto item, c.prepare("INSERT OR IGNORE INTO list_items (list_id, library_id, file_id, position, "
                                       "added_at) VALUES (?1, ?2, ?3, ?4, ?5)"));
    for (const CollectionItemSnapshot& s : t.items) {
      item.reset();
      ORVANE_TRY(item.bind(1, id));
      ORVANE_TRY(item.bind(2, std::int64_t{s.library_id}));
      ORVANE_TRY(item.bind(3, std::int64_t{s.file_id}));
      ORVANE_TRY(item.bind(4, s.position));
      ORVANE_TRY(item.bind(5, s.added_at));
      ORVANE_TRY(item.execute());
    }
    ORVANE_TRY(tx.commit());
    return true;
  });
}

}  // namespace

Result<bool, std::string> delete_created_node(Db& database, const std::string& kind, const std::string& uuid,
                                              const std::optional<std::string>& expected_query) {
  auto tables = tables_of(kind);
  if (!tables) return unexpected("unknown kind: " + kind);
  if (kind == "tag") {
    // A tag that sounds carry now is the user's: keep it.
    auto found = db::with_core(database, [&](Connection& c) { return id_by_uuid(c, "tags", uuid); });
    if (!found) return unexpected(found.error().display());
    if (!*found) return true;
    auto tombstone = collections::capture_tag_tombstone(database, **found, uuid);
    if (!tombstone) return unexpected(tombstone.error().display());
    if (*tombstone && (!(*tombstone)->attachments.empty() || !(*tombstone)->child_tag_uuids.empty())) return false;
    auto removed = tags::remove_tag_keep_children(database, **found);
    if (!removed) return unexpected(removed.error().display());
    return true;
  }
  auto done = db::with_core_mut(database, [&](Connection& c) -> Result<bool, DbError> {
    ORVANE_TRY_ASSIGN(auto tx, c.begin(infra::database::TransactionKind::Deferred));
    ORVANE_TRY_ASSIGN(auto id, id_by_uuid(c, tables->table, uuid));
    if (!id) return true;
    ORVANE_TRY_ASSIGN(auto count, c.prepare(tables->children));
    ORVANE_TRY(count.bind(1, *id));
    ORVANE_TRY(count.step());
    ORVANE_TRY_ASSIGN(auto children, count.get_i64(0));
    if (children > 0) return false;
    if (kind == "collection") {
      ORVANE_TRY_ASSIGN(auto q, c.prepare("SELECT query FROM lists WHERE id = ?1"));
      ORVANE_TRY(q.bind(1, *id));
      ORVANE_TRY(q.step());
      ORVANE_TRY_ASSIGN(auto query, q.get_opt_text(0));
      if (query != expected_query) return false;  // a rule edited since, or another kind
    }
    ORVANE_TRY_ASSIGN(auto del, c.prepare("DELETE FROM " + std::string(tables->table) + " WHERE id = ?1"));
    ORVANE_TRY(del.bind(1, *id));
    ORVANE_TRY(del.execute());
    ORVANE_TRY(tx.commit());
    return true;
  });
  if (!done) return unexpected(done.error().display());
  return *done;
}

Result<bool, std::string> redo_node_create(Db& database, const NodeCreate& r) {
  if (r.kind == "library" || r.kind == "library_set") {
    // Known kinds that this redo cannot make: skipped, never an error.
    const std::string table = r.kind == "library" ? "libraries" : "library_sets";
    auto found = db::with_core(database, [&](Connection& c) { return id_by_uuid(c, table, r.uuid); });
    if (!found) return unexpected(found.error().display());
    if (*found) return true;
    tree_warn("redo: 作り直せないため skip", r, r.kind + " cannot be created here");
    return false;
  }
  auto tables = tables_of(r.kind);
  if (!tables) return unexpected("unknown kind: " + r.kind);
  if ((r.kind == "collection" || r.kind == "collection_folder") && !r.query) {
    return redo_list_node_create(database, r, tables->table);
  }
  const std::int64_t now = now_unix_secs();
  auto made = db::with_core_mut(database, [&](Connection& c) -> Result<bool, DbError> {
    ORVANE_TRY_ASSIGN(auto tx, c.begin(infra::database::TransactionKind::Deferred));
    ORVANE_TRY_ASSIGN(auto existing, id_by_uuid(c, tables->table, r.uuid));
    if (existing) return true;
    std::optional<std::int64_t> parent;
    if (r.parent_uuid) {
      ORVANE_TRY_ASSIGN(parent, id_by_uuid(c, tables->parent_table, *r.parent_uuid));
      if (!parent) {
        tree_warn("redo: 作成したものの親が消えているため作り直しを skip", r);
        return false;
      }
    }
    // Names of the new siblings (all collections for a collection: their
    // names are unique across the tree).
    std::string names_sql = r.kind == "collection"
                                ? "SELECT name FROM lists WHERE kind IN ('collection','smart') AND ?1 IS ?1"
                                : "SELECT name FROM " + std::string(tables->table) + " WHERE " +
                                      (r.kind == "tag" ? "parent_id" : "parent_folder_id") + " IS ?1";
    ORVANE_TRY_ASSIGN(auto names, c.prepare(names_sql));
    ORVANE_TRY(names.bind(1, parent));
    const std::string wanted = name_key(r.name);
    for (;;) {
      ORVANE_TRY_ASSIGN(bool more, names.step());
      if (!more) break;
      ORVANE_TRY_ASSIGN(auto name, names.get_text(0));
      if (name_key(name) == wanted) {
        tree_warn("redo: 同名が先にあるため作り直しを skip", r);
        return false;
      }
    }
    std::string insert;
    if (r.kind == "tag") {
      insert = "INSERT INTO tags (name, parent_id, color, created_at, sort_order, uuid) VALUES (?1, ?2, NULL, ?3, "
               "(SELECT COALESCE(MAX(sort_order), -1) + 1 FROM tags WHERE parent_id IS ?2), ?4)";
    } else if (r.kind == "collection") {
      insert = "INSERT INTO lists (uuid, kind, name, color, parent_folder_id, sort_order, created_at, updated_at, "
               "query) VALUES (?4, ?5, ?1, NULL, ?2, (SELECT COALESCE(MAX(sort_order), -1) + 1 FROM lists WHERE "
               "parent_folder_id IS ?2 AND kind NOT IN ('pin', 'system')), ?3, ?3, ?6)";
    } else {
      insert = "INSERT INTO " + std::string(tables->table) +
               " (name, parent_folder_id, color, created_at, sort_order, uuid) VALUES (?1, ?2, NULL, ?3, "
               "(SELECT COALESCE(MAX(sort_order), -1) + 1 FROM " + std::string(tables->table) +
               " WHERE parent_folder_id IS ?2), ?4)";
    }
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare(insert));
    ORVANE_TRY(stmt.bind(1, std::string_view(r.name)));
    ORVANE_TRY(stmt.bind(2, parent));
    ORVANE_TRY(stmt.bind(3, now));
    ORVANE_TRY(stmt.bind(4, std::string_view(r.uuid)));
    if (r.kind == "collection") {
      ORVANE_TRY(stmt.bind(5, std::string_view(r.query ? "smart" : "collection")));
      if (r.query) {
        ORVANE_TRY(stmt.bind(6, std::string_view(*r.query)));
      } else {
        ORVANE_TRY(stmt.bind_null(6));
      }
    }
    // A refused insert (a rule the schema rejects, a kind it cannot hold) is
    // a skip: the rest of the redo goes on.
    if (auto inserted = stmt.execute(); !inserted) {
      tree_warn("redo: 作り直せないため skip", r, inserted.error().display());
      return false;
    }
    ORVANE_TRY(keep_created_id(c, tables->table, r));
    ORVANE_TRY(tx.commit());
    return true;
  });
  if (!made) return unexpected(made.error().display());
  return *made;
}

Result<bool, DbError> restore_node_tombstone(Db& database, const NodeTombstone& tombstone) {
  std::optional<std::string> restored;
  if (const auto* t = std::get_if<CollectionFolderTombstone>(&tombstone)) {
    ORVANE_TRY_ASSIGN(restored, collections::restore_folder_tombstone(database, collections::FolderTree::Collection,
                                                                  folder_of(*t)));
  } else if (const auto* t = std::get_if<OrganizingFolderTombstone>(&tombstone)) {
    ORVANE_TRY_ASSIGN(restored, collections::restore_folder_tombstone(database, collections::FolderTree::Organizing,
                                                                  folder_of(*t)));
  } else if (const auto* t = std::get_if<CollectionTombstone>(&tombstone)) {
    return restore_collection_tombstone(database, *t);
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
  ORVANE_TRY_ASSIGN(auto found, db::with_core(database, [&](Connection& c) -> Result<std::optional<Found>, DbError> {
    ORVANE_TRY_ASSIGN(auto tag, c.prepare("SELECT id FROM tags WHERE uuid = ?1"));
    ORVANE_TRY(tag.bind(1, std::string_view(uuid)));
    ORVANE_TRY_ASSIGN(bool row, tag.step());
    if (!row) return std::optional<Found>();
    Found f;
    ORVANE_TRY_ASSIGN(f.id, tag.get_i64(0));
    ORVANE_TRY_ASSIGN(auto kids, c.prepare("SELECT id, COALESCE(uuid, ''), name FROM tags WHERE parent_id = ?1"));
    ORVANE_TRY(kids.bind(1, f.id));
    for (;;) {
      ORVANE_TRY_ASSIGN(bool more, kids.step());
      if (!more) break;
      ORVANE_TRY_ASSIGN(auto id, kids.get_i64(0));
      ORVANE_TRY_ASSIGN(auto child_uuid, kids.get_text(1));
      ORVANE_TRY_ASSIGN(auto name, kids.get_text(2));
      f.children.emplace(id, std::pair{std::move(child_uuid), std::move(name)});
    }
    return std::optional<Found>(std::move(f));
  }));
  if (!found) return std::optional<DeletedTag>();
  ORVANE_TRY_ASSIGN(auto renames, tags::remove_tag_keep_children(database, found->id));
  DeletedTag deleted{static_cast<std::uint32_t>(found->id), {}};
  for (const auto& [child, numbered] : renames) {
    auto it = found->children.find(child);
    if (it != found->children.end()) deleted.renamed.push_back({it->second.first, it->second.second, numbered});
  }
  return std::optional<DeletedTag>(std::move(deleted));
}

}  // namespace orvane::domain::mutation
