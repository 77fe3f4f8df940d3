/*
 * Builds the steps of a journalled tree change: rename, move, delete and sort. Each factory only
 * packs its arguments into a closure; the database is read and changed when the closure runs with
 * a session and a sequence number, so a step sees what earlier steps left behind. Deleting and
 * moving each come as two steps that must run in the order given, and the two deletion steps share
 * a heap slot holding the sort orders from before the deletion. Problems come back as a
 * StepFailure, success as the OpRecord of the change. The closures hold the database by reference,
 * so it must outlive them.
 */
#include "domain_mutation/node_steps.h"

#include <algorithm>
#include <memory>
#include <tuple>
#include <unordered_map>

#include "base/result.h"
#include "search_index/text.h"
#include "domain_collections/collections.h"
#include "domain_collections/organizing_folders.h"
#include "domain_collections/node_delete.h"
#include "domain_mutation/node_delete.h"
#include "domain_mutation/node_kinds.h"
#include "domain_mutation/node_move.h"
#include "domain_mutation/node_rename.h"
#include "domain_mutation/node_sort.h"
#include "domain_mutation/node_tombstones.h"
#include "domain_mutation/tree_restore.h"
#include "domain_tags/tag_tree.h"
#include "node_rows.h"

namespace orvane::domain::mutation {

using infra::database::Connection;
namespace db = infra::database::db;

namespace {

using Placement = NodeKindTables;

std::optional<Placement> placement_of(std::string_view kind) { return node_kind_tables(kind); }

// `partial` stays false for failures found before a change was attempted. Callers that pass on an
// error from delete_node, rename_node, move_node or sort_children hand over the flag that call
// reported.
StepFailure failure(std::string message, bool partial = false) { return StepFailure{std::move(message), {}, partial}; }

// A node the step was given that is gone by the time it runs.
StepFailure gone(const JournalSession& session) {
  return failure(session.voice == StepVoice::Organize ? "node no longer exists" : "the item no longer exists");
}

// What the node and its new parent are now: (id, name, parent id).
struct Resolved {
  std::uint32_t id = 0;
  std::string name;
  // The parent the caller asks for, not the one the row has today. Empty means no parent was
  // requested, which stands for the top level, and -1 is used only between the query and the check
  // in resolve.
  std::optional<std::int64_t> parent;
};

// Looks the node up by uuid when the step runs, because its name may have changed since the step
// was built. The node and the requested parent are read on one connection in one call. The three
// ways to fail keep separate messages: a database error, a node that is gone and a parent that is
// gone.
Result<Resolved, StepFailure> resolve(Db& database, const JournalSession& session, const Placement& p,
                                      const std::string& uuid, const std::optional<std::string>& parent_uuid) {
  auto found = db::with_core(database, [&](Connection& c) -> Result<std::optional<Resolved>, DbError> {
    // The sibling filter is appended straight after the uuid condition, so it has to be empty or
    // begin with its own AND. A row that has the uuid but fails the filter counts as gone.
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT id, " + std::string(p.name_column) + " FROM " + std::string(p.table) +
                                       " WHERE uuid = ?1" + std::string(p.sibling_filter)));
    ORVANE_TRY(stmt.bind(1, std::string_view(uuid)));
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    if (!row) return std::optional<Resolved>();
    Resolved r;
    ORVANE_TRY_ASSIGN(r.id, stmt.get_u32(0));
    ORVANE_TRY_ASSIGN(r.name, stmt.get_text(1));
    if (parent_uuid) {
      ORVANE_TRY_ASSIGN(auto parent, node_id_by_uuid(c, p.parent_table, *parent_uuid));
      if (!parent) r.parent = -1;  // marks a parent that is gone
      else r.parent = parent;
    }
    return std::optional<Resolved>(std::move(r));
  });
  if (!found) return unexpected(failure(found.error().display()));
  if (!*found) return unexpected(gone(session));
  // An empty optional is not equal to -1, so a request for the top level passes this check and
  // only the marker set above fails it.
  if ((*found)->parent == -1) return unexpected(failure("the parent no longer exists"));
  return std::move(**found);
}

// The name the node would have to take under `parent`; the same name when free.
Result<std::string, DbError> name_under(Db& database, std::string_view kind, const Resolved& node,
                                        std::optional<std::int64_t> parent) {
  // The kind picks the naming rule, and the node's own id goes along with the name. A caller
  // learns whether a rename is needed by comparing the result with the name the node already has.
  return db::with_core(database, [&](Connection& c) -> Result<std::string, DbError> {
    if (kind == "tag") return tags::unique_tag_sibling_name(c, parent, node.id, node.name);
    if (kind == "collection_folder") {
      return collections::unique_collection_folder_name(c, collections::NodeKind::Folder, parent, {node.id}, node.name);
    }
    if (kind == "organizing_folder") return collections::unique_organizing_folder_name(c, parent, {node.id}, node.name);
    return node.name;  // collections and libraries keep their names when moved
  });
}

// The query must take the parent id as its one parameter and give the uuid as its first column.
// The order of the result is whatever the query's ORDER BY says.
Result<std::vector<std::string>, DbError> child_uuids(Connection& c, const std::string& sql, std::int64_t parent) {
  ORVANE_TRY_ASSIGN(auto stmt, c.prepare(sql));
  ORVANE_TRY(stmt.bind(1, parent));
  std::vector<std::string> out;
  for (;;) {
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    if (!row) break;
    ORVANE_TRY_ASSIGN(auto uuid, stmt.get_opt_text(0));
    // A child without a uuid is left out, so the list can be shorter than the number of children.
    if (uuid) out.push_back(std::move(*uuid));
  }
  return out;
}

using Captured = std::optional<NodeTombstone>;

// Reads the list's own row first and then its items, all on the connection passed in. An empty
// result means that no list of kind collection or smart has this uuid; a list of another kind is
// treated as not found.
Result<Captured, DbError> capture_collection(Connection& c, const std::string& uuid) {
  // The parent folder is stored by uuid, not by row id, and the subquery gives NULL for a list at
  // the top level. The reads below go by column number, 0 for the id up to 11 for locked, so a
  // column added in the middle shifts all the numbers after it.
  ORVANE_TRY_ASSIGN(auto stmt, c.prepare(
      "SELECT l.id, l.kind, l.name, l.color, (SELECT uuid FROM list_folders f WHERE f.id = l.parent_folder_id), "
      "l.sort_order, l.sort_key, l.sort_direction, l.query, l.created_at, l.updated_at, l.locked FROM lists l "
      "WHERE l.uuid = ?1 AND l.kind IN ('collection','smart')"));
  ORVANE_TRY(stmt.bind(1, std::string_view(uuid)));
  ORVANE_TRY_ASSIGN(bool row, stmt.step());
  if (!row) return Captured();
  CollectionTombstone t;
  t.uuid = uuid;
  ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
  ORVANE_TRY_ASSIGN(t.kind, stmt.get_text(1));
  ORVANE_TRY_ASSIGN(t.name, stmt.get_text(2));
  ORVANE_TRY_ASSIGN(t.color, stmt.get_opt_text(3));
  ORVANE_TRY_ASSIGN(t.parent_folder_uuid, stmt.get_opt_text(4));
  ORVANE_TRY_ASSIGN(t.sort_order, stmt.get_i64(5));
  ORVANE_TRY_ASSIGN(t.sort_key, stmt.get_opt_text(6));
  ORVANE_TRY_ASSIGN(t.sort_direction, stmt.get_opt_text(7));
  ORVANE_TRY_ASSIGN(t.query, stmt.get_opt_text(8));
  ORVANE_TRY_ASSIGN(t.created_at, stmt.get_i64(9));
  ORVANE_TRY_ASSIGN(t.updated_at, stmt.get_i64(10));
  ORVANE_TRY_ASSIGN(t.locked, stmt.get_bool(11));
  t.id = id;
  // The two extra sort columns settle ties. If two items both have position 3 and were added at 50
  // and 40, the one added at 40 comes first, and file_id decides when those times are equal too.
  ORVANE_TRY_ASSIGN(auto items, c.prepare("SELECT library_id, file_id, position, added_at FROM list_items WHERE list_id = ?1 "
                                      "ORDER BY position, added_at, file_id"));
  ORVANE_TRY(items.bind(1, id));
  for (;;) {
    ORVANE_TRY_ASSIGN(bool more, items.step());
    if (!more) break;
    CollectionItemSnapshot s;
    ORVANE_TRY_ASSIGN(s.library_id, items.get_u32(0));
    ORVANE_TRY_ASSIGN(s.file_id, items.get_i64(1));
    ORVANE_TRY_ASSIGN(s.position, items.get_i64(2));
    ORVANE_TRY_ASSIGN(s.added_at, items.get_i64(3));
    t.items.push_back(s);
  }
  return Captured(std::move(t));
}

// A folder's own row: (id, uuid, name, color, parent uuid, sort order, created).
template <typename Tombstone>
Result<std::optional<std::int64_t>, DbError> read_folder_row(Connection& c, std::string_view table,
                                                             const std::string& uuid, Tombstone& t) {
  // The table name is spliced into the SQL because a name cannot be a bound parameter, so callers
  // pass fixed names only. The aliases p and f are needed because the same table is read twice,
  // once for the folder and once for its parent.
  ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT f.id, f.name, f.color, (SELECT uuid FROM " + std::string(table) +
                                     " p WHERE p.id = f.parent_folder_id), f.sort_order, f.created_at FROM " +
                                     std::string(table) + " f WHERE f.uuid = ?1"));
  ORVANE_TRY(stmt.bind(1, std::string_view(uuid)));
  ORVANE_TRY_ASSIGN(bool row, stmt.step());
  // The tombstone has not been touched at this point. The row id is returned instead of being
  // written to it, as the two tombstone types keep the id and the folder fields in different
  // places.
  if (!row) return std::optional<std::int64_t>();
  ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
  t.uuid = uuid;
  ORVANE_TRY_ASSIGN(t.name, stmt.get_text(1));
  ORVANE_TRY_ASSIGN(t.color, stmt.get_opt_text(2));
  ORVANE_TRY_ASSIGN(t.parent_folder_uuid, stmt.get_opt_text(3));
  ORVANE_TRY_ASSIGN(t.sort_order, stmt.get_i64(4));
  ORVANE_TRY_ASSIGN(t.created_at, stmt.get_i64(5));
  return std::optional<std::int64_t>(id);
}

// Any kind other than collection_folder is read as an organizing folder, so the caller must have
// ruled out the rest, as capture_node_tombstone does. Only direct children are listed; a
// grandchild belongs to the tombstone of its own parent.
Result<Captured, DbError> capture_folder(Connection& c, std::string_view kind, const std::string& uuid) {
  if (kind == "collection_folder") {
    CollectionFolderTombstone t;
    ORVANE_TRY_ASSIGN(auto id, read_folder_row(c, "list_folders", uuid, t.folder));
    if (!id) return Captured();
    t.id = *id;
    ORVANE_TRY_ASSIGN(t.child_folder_uuids, child_uuids(c, "SELECT uuid FROM list_folders WHERE parent_folder_id = ?1 "
                                                       "ORDER BY sort_order, name", *id));
    // Lists of other kinds are left out, the same restriction that capture_collection applies.
    ORVANE_TRY_ASSIGN(t.child_collection_uuids, child_uuids(c, "SELECT uuid FROM lists WHERE parent_folder_id = ?1 AND "
                                                           "kind IN ('collection','smart') ORDER BY sort_order, name", *id));
    return Captured(std::move(t));
  }
  OrganizingFolderTombstone t;
  ORVANE_TRY_ASSIGN(auto id, read_folder_row(c, "organizing_folders", uuid, t));
  if (!id) return Captured();
  t.id = *id;
  ORVANE_TRY_ASSIGN(t.child_folder_uuids, child_uuids(c, "SELECT uuid FROM organizing_folders WHERE parent_folder_id = ?1 "
                                                     "ORDER BY sort_order, name", *id));
  ORVANE_TRY_ASSIGN(t.child_library_uuids, child_uuids(c, "SELECT uuid FROM libraries WHERE parent_folder_id = ?1 "
                                                      "ORDER BY sort_order, display_name", *id));
  return Captured(std::move(t));
}

}  // namespace

// An empty result means the node does not exist, while an unknown kind is an error, so callers can
// tell the two apart.
Result<std::optional<NodeTombstone>, DbError> capture_node_tombstone(Db& database, std::string_view kind,
                                                                     const std::string& uuid) {
  if (kind == "tag") {
    // capture_tag_tombstone takes the database and not a connection, so the id is looked up in a
    // with_core call of its own that has ended before the capture starts.
    auto id = db::with_core(database, [&](Connection& c) { return node_id_by_uuid(c, "tags", uuid); });
    ORVANE_TRY(id);
    if (!*id) return Captured();
    ORVANE_TRY_ASSIGN(auto tag, collections::capture_tag_tombstone(database, **id, uuid));
    // The lookup and the capture are separate calls. A tag that the second one does not find is
    // reported just like one that never existed.
    if (!tag) return Captured();
    return Captured(std::move(*tag));
  }
  if (kind != "collection" && kind != "collection_folder" && kind != "organizing_folder") {
    return unexpected(DbError::other("unknown kind: " + std::string(kind)));
  }
  return db::with_core(database, [&](Connection& c) -> Result<Captured, DbError> {
    if (kind == "collection") return capture_collection(c, uuid);
    return capture_folder(c, kind, uuid);
  });
}

namespace {

using OrderRow = std::tuple<std::string, std::string, std::int64_t>;  // table, uuid, sort order

// Every child of `parent` (none: the roots) in every table of the tree.
Result<std::vector<OrderRow>, DbError> read_tree_sibling_orders(Db& database, std::string_view tree,
                                                                 std::optional<std::int64_t> parent) {
  // A level can mix tables, for example folders next to the collections beside them, so each row
  // carries its table name along with its uuid. The rows have no set order, because the comparison
  // later finds them by key.
  return db::with_core(database, [&](Connection& c) -> Result<std::vector<OrderRow>, DbError> {
    std::vector<OrderRow> rows;
    const auto tables = tree_tables(tree);
    if (!tables) return unexpected(DbError::other("unknown tree: " + std::string(tree)));
    for (const TreeChildTable& t : tables->children) {
      // IS is used instead of = because the parent may be NULL: `parent IS NULL` finds the roots,
      // whereas `parent = NULL` would match no row.
      ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT COALESCE(uuid, ''), sort_order FROM " + std::string(t.table) +
                                         " WHERE " + std::string(t.parent_column) + " IS ?1" + std::string(t.sibling_filter)));
      ORVANE_TRY(stmt.bind(1, parent));
      for (;;) {
        ORVANE_TRY_ASSIGN(bool row, stmt.step());
        if (!row) break;
        ORVANE_TRY_ASSIGN(auto uuid, stmt.get_text(0));
        ORVANE_TRY_ASSIGN(auto order, stmt.get_i64(1));
        rows.emplace_back(std::string(t.table), std::move(uuid), order);
      }
    }
    return rows;
  });
}

// What the first step of a deletion saw before it deleted: the sort orders
// under the node's parent and under the node itself.
struct DeletionOrderCapture {
  // Empty when the deleted node was at the top level. The uuid is kept instead of the id because
  // it also goes into the journal record.
  std::optional<std::string> parent_uuid;
  std::string tree;
  std::vector<OrderRow> rows;
};
using CaptureSlot = std::shared_ptr<std::optional<DeletionOrderCapture>>;

// The same four kinds that capture_node_tombstone can capture.
bool deletable_here(std::string_view kind) {
  return kind == "tag" || kind == "collection" || kind == "collection_folder" || kind == "organizing_folder";
}

// Applies the sibling filter as resolve does, so a row outside the filter is not found here
// either.
Result<std::optional<std::uint32_t>, DbError> node_id_by_kind(Db& database, const Placement& p, const std::string& uuid) {
  return db::with_core(database, [&](Connection& c) -> Result<std::optional<std::uint32_t>, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT id FROM " + std::string(p.table) + " WHERE uuid = ?1" +
                                       std::string(p.sibling_filter)));
    ORVANE_TRY(stmt.bind(1, std::string_view(uuid)));
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    if (!row) return std::optional<std::uint32_t>();
    ORVANE_TRY_ASSIGN(auto id, stmt.get_u32(0));
    return std::optional<std::uint32_t>(id);
  });
}

// Reads the orders the deletion is about to change into `slot`, then deletes.
TreeStep capture_order_and_delete_step(Db& database, std::string kind, std::string uuid, CaptureSlot slot,
                                       TreeStep delete_step) {
  // All reading has to come before delete_step runs: afterwards the node's row is gone, and with
  // it the link to its parent and the old sort orders of its children.
  return [&database, kind = std::move(kind), uuid = std::move(uuid), slot = std::move(slot),
          delete_step = std::move(delete_step)](JournalSession& session,
                                                std::uint32_t seq) mutable -> Result<OpRecord, StepFailure> {
    auto p = placement_of(kind);
    if (!p) return unexpected(failure("unknown kind: " + kind));
    auto id = node_id_by_kind(database, *p, uuid);
    if (!id) return unexpected(failure(id.error().display()));
    if (!*id) return unexpected(gone(session));
    const std::string tree(tree_of_kind(kind));
    struct Parent {
      std::optional<std::int64_t> id;
      std::optional<std::string> uuid;
    };
    auto parent = db::with_core(database, [&](Connection& c) -> Result<Parent, DbError> {
      ORVANE_TRY_ASSIGN(auto node, c.prepare("SELECT " + std::string(p->parent_column) + " FROM " + std::string(p->table) +
                                         " WHERE id = ?1"));
      ORVANE_TRY(node.bind(1, std::int64_t{**id}));
      ORVANE_TRY_ASSIGN(bool row, node.step());
      Parent out;
      if (!row) return out;
      ORVANE_TRY_ASSIGN(out.id, node.get_opt_i64(0));
      // A node at the top level leaves both fields empty.
      if (!out.id) return out;
      ORVANE_TRY_ASSIGN(auto up, c.prepare("SELECT uuid FROM " + std::string(p->parent_table) + " WHERE id = ?1"));
      ORVANE_TRY(up.bind(1, *out.id));
      ORVANE_TRY_ASSIGN(bool has, up.step());
      std::optional<std::string> parent_uuid;
      if (has) {
        ORVANE_TRY_ASSIGN(parent_uuid, up.get_opt_text(0));
      }
      // When a parent id is set but its uuid cannot be read, this stores an empty string and not
      // an empty optional. Otherwise the next step would take the node for a root and compare the
      // wrong level.
      out.uuid = parent_uuid.value_or("");
      return out;
    });
    if (!parent) return unexpected(failure(parent.error().display()));
    auto rows = read_tree_sibling_orders(database, tree, parent->id);
    if (!rows) return unexpected(failure(rows.error().display()));
    // A collection has no child nodes in the tree. The other kinds may have some, and a deletion
    // can hand them to the parent, so their orders under the node are needed too. A child at 0
    // under the folder that ends up at 3 under the parent is later recorded as 0 to 3.
    if (kind != "collection") {
      auto own = read_tree_sibling_orders(database, tree, std::int64_t{**id});
      if (!own) return unexpected(failure(own.error().display()));
      rows->insert(rows->end(), own->begin(), own->end());
    }
    *slot = DeletionOrderCapture{parent->uuid, tree, std::move(*rows)};
    // The slot is filled by now, and the result of the deletion is returned unchanged, whether
    // record or failure.
    return delete_step(session, seq);
  };
}

// Journals every sort order the deletion changed under the parent, so undo
// puts each sibling and each former child back where it was.
TreeStep journal_sibling_order_step(Db& database, CaptureSlot slot) {
  // The orders have already changed when this runs. It reads the parent's level again, compares it
  // with the captured rows and journals the differences as a change with its own number.
  return [&database, slot = std::move(slot)](JournalSession& session,
                                             std::uint32_t seq) -> Result<OpRecord, StepFailure> {
    // The slot stays empty if the first step did not run or failed before it had read everything.
    if (!*slot) return unexpected(failure("the order before the deletion was not captured"));
    const DeletionOrderCapture& captured = **slot;
    std::optional<std::int64_t> parent;
    if (captured.parent_uuid) {
      // The tree name is known to be valid here: the first step fills the slot only after
      // read_tree_sibling_orders has accepted the same name.
      auto p = placement_of(tree_tables(captured.tree)->parent_kind);
      auto id = node_id_by_kind(database, *p, *captured.parent_uuid);
      if (!id) return unexpected(failure(id.error().display()));
      if (!*id) return unexpected(failure("the parent no longer exists"));
      parent = std::int64_t{**id};
    }
    // This level now includes any children that the deletion moved up, which is why the captured
    // rows also cover the level below the node.
    auto current = read_tree_sibling_orders(database, captured.tree, parent);
    if (!current) return unexpected(failure(current.error().display()));
    // Looked up by place, not searched for: a level may hold 100,000 siblings.
    std::unordered_map<std::string, std::int64_t> was_order;
    was_order.reserve(captured.rows.size());
    // The line break keeps table and uuid apart in the joined key, so a row is matched only with a
    // row from the same table.
    for (const auto& [table, uuid, was] : captured.rows) was_order.try_emplace(table + '\n' + uuid, was);
    SiblingOrder record{captured.tree, captured.parent_uuid, {}};
    // Only rows that were seen before and whose order differs are kept. With A, B and C at 0, 1
    // and 2, if B is deleted and C moves to 1, the record holds C from 2 to 1 and nothing for A.
    for (const auto& [table, uuid, now] : *current) {
      const auto was = was_order.find(table + '\n' + uuid);
      if (was != was_order.end() && was->second != now) record.rows.emplace_back(table, uuid, was->second, now);
    }
    // The record is put into the journal first and the step is committed after that. It goes
    // through both calls even when no order changed and its rows are empty.
    if (auto put = journal_put_op(database, session, seq, record); !put) {
      return unexpected(failure("journal record failed: " + put.error().display()));
    }
    if (auto committed = commit_tree_step(database, session, seq, record); !committed) {
      return unexpected(failure(committed.error()));
    }
    return OpRecord{std::move(record)};
  };
}

}  // namespace

// Used alone, this step journals the deletion but not the new orders of the siblings;
// node_delete_steps adds that around it. The two checks give an unknown kind and a known kind that
// may not be deleted here different messages.
TreeStep node_delete_step(Db& database, std::string kind, std::string uuid) {
  return [&database, kind = std::move(kind), uuid = std::move(uuid)](
             JournalSession& session, std::uint32_t seq) -> Result<OpRecord, StepFailure> {
    if (!kind_table_and_name_column(kind)) return unexpected(failure("unknown kind: " + kind));
    if (!deletable_here(kind)) return unexpected(failure(kind + " cannot be deleted here"));
    // The one deletion of every face, as one numbered step of this change.
    NodeDeleteRequest request;
    request.kind = kind;
    request.uuid = uuid;
    auto deleted = delete_node(database, nullptr, std::move(request), Journalling::step(session, seq));
    if (!deleted) return unexpected(failure(deleted.error().reason, deleted.error().partial));
    // The record is read without a check, which relies on delete_node filling it in when it is
    // called with Journalling::step.
    return OpRecord{std::move(*deleted->record)};
  };
}

std::vector<TreeStep> node_delete_steps(Db& database, std::string kind, std::string uuid) {
  // Both closures own the slot, so it lives as long as either of them. It starts out empty and is
  // filled when the first step runs.
  auto slot = std::make_shared<std::optional<DeletionOrderCapture>>();
  std::vector<TreeStep> steps;
  // This has to come before the next line: it copies kind and uuid, which are then moved into the
  // capturing step.
  TreeStep remove = node_delete_step(database, kind, uuid);
  steps.push_back(capture_order_and_delete_step(database, std::move(kind), std::move(uuid), slot, std::move(remove)));
  steps.push_back(journal_sibling_order_step(database, std::move(slot)));
  return steps;
}

// The step looks nothing up and checks nothing itself. Whatever sort_children reports is passed on
// as the failure, together with its partial flag.
TreeStep children_order_step(Db& database, std::string tree, std::optional<std::string> parent_uuid,
                             bool descending) {
  return [&database, tree = std::move(tree), parent_uuid = std::move(parent_uuid), descending](
             JournalSession& session, std::uint32_t seq) -> Result<OpRecord, StepFailure> {
    // The one sort of every face, as one numbered step of this change.
    ChildrenSortRequest request{tree, std::nullopt, parent_uuid, descending, nullptr};
    auto sorted = sort_children(database, nullptr, request, Journalling::step(session, seq));
    if (!sorted) return unexpected(failure(sorted.error().reason, sorted.error().partial));
    return std::move(*sorted->record);
  };
}

// The caller gives only the new name. The old one is read when the step runs, so the request names
// what the row holds at that moment and not what it held when the change was planned.
TreeStep node_rename_step(Db& database, std::string kind, std::string uuid, std::string new_name) {
  return [&database, kind = std::move(kind), uuid = std::move(uuid), new_name = std::move(new_name)](
             JournalSession& session, std::uint32_t seq) -> Result<OpRecord, StepFailure> {
    auto table = kind_table_and_name_column(kind);
    if (!table) return unexpected(failure("unknown kind: " + kind));
    auto found = db::with_core(database, [&](Connection& c) -> Result<std::optional<std::pair<std::uint32_t, std::string>>, DbError> {
      ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT id, " + std::string(table->name_column) + " FROM " +
                                         std::string(table->table) + " WHERE uuid = ?1"));
      ORVANE_TRY(stmt.bind(1, std::string_view(uuid)));
      ORVANE_TRY_ASSIGN(bool row, stmt.step());
      if (!row) return std::optional<std::pair<std::uint32_t, std::string>>();
      ORVANE_TRY_ASSIGN(auto id, stmt.get_u32(0));
      ORVANE_TRY_ASSIGN(auto name, stmt.get_text(1));
      return std::optional<std::pair<std::uint32_t, std::string>>(std::pair{id, std::move(name)});
    });
    if (!found) return unexpected(failure(found.error().display()));
    if (!*found) return unexpected(gone(session));
    // Named copies: lambdas may not capture structured bindings (clang).
    const std::uint32_t id = (*found)->first;
    const std::string& old_name = (*found)->second;
    // Renaming to the same name succeeds without calling rename_node. An empty TagChanges stands
    // for "nothing changed" whatever the kind is, and node_move_steps uses it the same way.
    if (old_name == new_name) return OpRecord{TagChanges{}};
    // The live index follows once the whole tree change is in (its runner's work).
    auto renamed = rename_node(database, nullptr, NodeRenameRequest{kind, id, uuid, old_name, new_name},
                               Journalling::step(session, seq));
    // Has to be tested before the general failure below, which would also catch a clash but report
    // it with rename_node's own reason.
    if (!renamed && renamed.error().stage == NodeRenameStage::Clash) {
      return unexpected(failure("the name \"" + new_name + "\" was taken meanwhile"));
    }
    if (!renamed) return unexpected(failure(renamed.error().reason, renamed.error().partial));
    return OpRecord{std::move(*renamed->record)};
  };
}

// Gives the parent's uuid and the node's zero-based place among the siblings in its own table. An
// unknown kind gives an empty result here, unlike in capture_node_tombstone, where it is an error.
Result<std::optional<NodePosition>, DbError> read_node_position(Db& database, std::string_view kind, std::uint32_t id,
                                                                const std::string& uuid) {
  auto p = placement_of(kind);
  if (!p) return std::optional<NodePosition>();
  return db::with_core(database, [&](Connection& c) -> Result<std::optional<NodePosition>, DbError> {
    // Both id and uuid must match, so a row that has this id but another uuid counts as not found.
    ORVANE_TRY_ASSIGN(auto node, c.prepare("SELECT " + std::string(p->parent_column) + " FROM " + std::string(p->table) +
                                       " WHERE id = ?1 AND uuid = ?2"));
    ORVANE_TRY(node.bind(1, std::int64_t{id}));
    ORVANE_TRY(node.bind(2, std::string_view(uuid)));
    ORVANE_TRY_ASSIGN(bool row, node.step());
    if (!row) return std::optional<NodePosition>();
    ORVANE_TRY_ASSIGN(auto parent, node.get_opt_i64(0));
    NodePosition pos;
    if (parent) {
      ORVANE_TRY_ASSIGN(auto up, c.prepare("SELECT uuid FROM " + std::string(p->parent_table) + " WHERE id = ?1"));
      ORVANE_TRY(up.bind(1, *parent));
      ORVANE_TRY_ASSIGN(bool has, up.step());
      if (has) {
        ORVANE_TRY_ASSIGN(pos.parent_uuid, up.get_opt_text(0));
      }
    }
    // Siblings with equal sort orders are ranked by name, so the index is well defined even when
    // orders repeat. Rows from other tables on the same level are not counted.
    ORVANE_TRY_ASSIGN(auto siblings, c.prepare("SELECT id FROM " + std::string(p->table) + " WHERE " +
                                           std::string(p->parent_column) + " IS ?1" + std::string(p->sibling_filter) +
                                           " ORDER BY sort_order, " + std::string(p->name_column)));
    ORVANE_TRY(siblings.bind(1, parent));
    // The index is the number of rows passed before the node. With siblings 7, 4 and 9 in that
    // order, node 9 gets index 2. If the filter hides the node itself, the loop runs out and the
    // index keeps its default.
    for (std::uint32_t i = 0;; ++i) {
      ORVANE_TRY_ASSIGN(bool more, siblings.step());
      if (!more) break;
      ORVANE_TRY_ASSIGN(auto sibling, siblings.get_i64(0));
      if (sibling == id) {
        pos.index = i;
        break;
      }
    }
    return std::optional<NodePosition>(pos);
  });
}

// The rename comes first so that the node already has a name that fits when it arrives under the
// new parent. The first closure must copy kind and uuid, because the second one moves them out of
// the parameters.
std::vector<TreeStep> node_move_steps(Db& database, std::string kind, std::string uuid,
                                      std::optional<std::string> new_parent_uuid, std::uint32_t new_index) {
  std::vector<TreeStep> steps;
  // Step 1: the name the node needs under its new parent, taken before the move.
  steps.push_back([&database, kind, uuid, new_parent_uuid](JournalSession& session,
                                                           std::uint32_t seq) -> Result<OpRecord, StepFailure> {
    auto p = placement_of(kind);
    if (!p) return unexpected(failure("unknown kind: " + kind));
    auto node = resolve(database, session, *p, uuid, new_parent_uuid);
    ORVANE_TRY(node);
    // The parent passed here is the new one, so the name is checked against the future siblings
    // and not the present ones.
    auto wanted = name_under(database, kind, *node, node->parent);
    if (!wanted) return unexpected(failure(wanted.error().display()));
    if (*wanted == node->name) return OpRecord{TagChanges{}};  // no clash: nothing to record
    // The name is free under the new parent, where the node is going.
    auto renamed = rename_node(database, nullptr,
                               NodeRenameRequest{kind, node->id, uuid, node->name, *wanted, false},
                               Journalling::step(session, seq));
    if (!renamed) return unexpected(failure(renamed.error().reason, renamed.error().partial));
    return OpRecord{std::move(*renamed->record)};
  });
  // Step 2: the move itself.
  steps.push_back([&database, kind = std::move(kind), uuid = std::move(uuid), new_parent_uuid,
                   new_index](JournalSession& session, std::uint32_t seq) -> Result<OpRecord, StepFailure> {
    // Used without a check because the first step has already refused an unknown kind, so this
    // step must not be run on its own.
    auto p = placement_of(kind);
    // Resolved again because time has passed since the first step: the node or the new parent may
    // be gone by now.
    auto node = resolve(database, session, *p, uuid, new_parent_uuid);
    ORVANE_TRY(node);
    auto moved = move_node(database, nullptr, NodeMoveRequest{kind, node->id, uuid, std::nullopt, new_parent_uuid, new_index},
                           Journalling::step(session, seq));
    // A refusal also puts its reason into the last field of StepFailure, which failure() leaves at
    // its default. It is therefore handled before the general case, and it counts as not partial.
    if (!moved && moved.error().stage == NodeMoveStage::Refused) {
      return unexpected(StepFailure{moved.error().reason, {}, false, moved.error().reason});
    }
    if (!moved) return unexpected(failure(moved.error().reason, moved.error().partial));
    return OpRecord{std::move(*moved->record)};
  });
  return steps;
}

}  // namespace orvane::domain::mutation
