#include "domain_mutation/node_steps.h"

#include "database/try.h"
#include "domain_collections/collections.h"
#include "domain_collections/organizing_folders.h"
#include "domain_mutation/tree_restore.h"
#include "domain_tags/tag_tree.h"

namespace orvane::domain::mutation {

using infra::database::Connection;
namespace db = infra::database::db;

namespace {

struct Placement {
  std::string_view table;
  std::string_view parent_column;
  std::string_view parent_table;
  std::string_view filter;
  std::string_view name_column;
};

std::optional<Placement> placement_of(std::string_view kind) {
  if (kind == "tag") return Placement{"tags", "parent_id", "tags", "", "name"};
  if (kind == "library") return Placement{"libraries", "parent_folder_id", "organizing_folders", "", "display_name"};
  if (kind == "collection") {
    return Placement{"lists", "parent_folder_id", "list_folders", " AND kind IN ('collection','smart')", "name"};
  }
  if (kind == "organizing_folder") {
    return Placement{"organizing_folders", "parent_folder_id", "organizing_folders", "", "name"};
  }
  if (kind == "collection_folder") return Placement{"list_folders", "parent_folder_id", "list_folders", "", "name"};
  return std::nullopt;
}

Result<std::optional<std::int64_t>, DbError> id_of(Connection& c, std::string_view table, const std::string& uuid) {
  DB_TRY_ASSIGN(auto stmt, c.prepare("SELECT id FROM " + std::string(table) + " WHERE uuid = ?1"));
  DB_TRY(stmt.bind(1, std::string_view(uuid)));
  DB_TRY_ASSIGN(bool row, stmt.step());
  if (!row) return std::optional<std::int64_t>();
  DB_TRY_ASSIGN(auto id, stmt.get_i64(0));
  return std::optional<std::int64_t>(id);
}

StepFailure failure(std::string message, bool partial = false) { return StepFailure{std::move(message), {}, partial}; }

// What the node and its new parent are now: (id, name, parent id).
struct Resolved {
  std::uint32_t id = 0;
  std::string name;
  std::optional<std::int64_t> parent;
};

Result<Resolved, StepFailure> resolve(Db& database, const Placement& p, const std::string& uuid,
                                      const std::optional<std::string>& parent_uuid) {
  auto found = db::with_core(database, [&](Connection& c) -> Result<std::optional<Resolved>, DbError> {
    DB_TRY_ASSIGN(auto stmt, c.prepare("SELECT id, " + std::string(p.name_column) + " FROM " + std::string(p.table) +
                                       " WHERE uuid = ?1" + std::string(p.filter)));
    DB_TRY(stmt.bind(1, std::string_view(uuid)));
    DB_TRY_ASSIGN(bool row, stmt.step());
    if (!row) return std::optional<Resolved>();
    Resolved r;
    DB_TRY_ASSIGN(r.id, stmt.get_u32(0));
    DB_TRY_ASSIGN(r.name, stmt.get_text(1));
    if (parent_uuid) {
      DB_TRY_ASSIGN(auto parent, id_of(c, p.parent_table, *parent_uuid));
      if (!parent) r.parent = -1;  // marks a parent that is gone
      else r.parent = parent;
    }
    return std::optional<Resolved>(std::move(r));
  });
  if (!found) return unexpected(failure(found.error().display()));
  if (!*found) return unexpected(failure("the item no longer exists"));
  if ((*found)->parent == -1) return unexpected(failure("the parent no longer exists"));
  return std::move(**found);
}

// The name the node would have to take under `parent`; the same name when free.
Result<std::string, DbError> name_under(Db& database, std::string_view kind, const Resolved& node,
                                        std::optional<std::int64_t> parent) {
  return db::with_core(database, [&](Connection& c) -> Result<std::string, DbError> {
    if (kind == "tag") return tags::unique_tag_sibling_name(c, parent, node.id, node.name);
    if (kind == "collection_folder") {
      return collections::unique_collection_folder_name(c, collections::NodeKind::Folder, parent, {node.id}, node.name);
    }
    if (kind == "organizing_folder") return collections::unique_organizing_folder_name(c, parent, {node.id}, node.name);
    return node.name;  // collections and libraries keep their names when moved
  });
}

}  // namespace

Result<std::optional<NodePosition>, DbError> read_node_position(Db& database, std::string_view kind, std::uint32_t id,
                                                                const std::string& uuid) {
  auto p = placement_of(kind);
  if (!p) return std::optional<NodePosition>();
  return db::with_core(database, [&](Connection& c) -> Result<std::optional<NodePosition>, DbError> {
    DB_TRY_ASSIGN(auto node, c.prepare("SELECT " + std::string(p->parent_column) + " FROM " + std::string(p->table) +
                                       " WHERE id = ?1 AND uuid = ?2"));
    DB_TRY(node.bind(1, std::int64_t{id}));
    DB_TRY(node.bind(2, std::string_view(uuid)));
    DB_TRY_ASSIGN(bool row, node.step());
    if (!row) return std::optional<NodePosition>();
    DB_TRY_ASSIGN(auto parent, node.get_opt_i64(0));
    NodePosition pos;
    if (parent) {
      DB_TRY_ASSIGN(auto up, c.prepare("SELECT uuid FROM " + std::string(p->parent_table) + " WHERE id = ?1"));
      DB_TRY(up.bind(1, *parent));
      DB_TRY_ASSIGN(bool has, up.step());
      if (has) {
        DB_TRY_ASSIGN(pos.parent_uuid, up.get_opt_text(0));
      }
    }
    DB_TRY_ASSIGN(auto siblings, c.prepare("SELECT id FROM " + std::string(p->table) + " WHERE " +
                                           std::string(p->parent_column) + " IS ?1" + std::string(p->filter) +
                                           " ORDER BY sort_order, " + std::string(p->name_column)));
    DB_TRY(siblings.bind(1, parent));
    for (std::uint32_t i = 0;; ++i) {
      DB_TRY_ASSIGN(bool more, siblings.step());
      if (!more) break;
      DB_TRY_ASSIGN(auto sibling, siblings.get_i64(0));
      if (sibling == id) {
        pos.index = i;
        break;
      }
    }
    return std::optional<NodePosition>(pos);
  });
}

std::vector<TreeStep> node_move_steps(Db& database, std::string kind, std::string uuid,
                                      std::optional<std::string> new_parent_uuid, std::uint32_t new_index) {
  std::vector<TreeStep> steps;
  // Step 1: the name the node needs under its new parent, taken before the move.
  steps.push_back([&database, kind, uuid, new_parent_uuid](JournalSession& session,
                                                           std::uint32_t seq) -> Result<OpRecord, StepFailure> {
    auto p = placement_of(kind);
    if (!p) return unexpected(failure("unknown kind: " + kind));
    auto node = resolve(database, *p, uuid, new_parent_uuid);
    if (!node) return unexpected(node.error());
    auto wanted = name_under(database, kind, *node, node->parent);
    if (!wanted) return unexpected(failure(wanted.error().display()));
    if (*wanted == node->name) return OpRecord{TagChanges{}};  // no clash: nothing to record
    NodeRename record{kind, node->id, uuid, node->name, *wanted};
    if (auto put = journal_put_op(database, session, seq, record); !put) {
      return unexpected(failure("journal record failed: " + put.error().display()));
    }
    auto written = restore_node_name(database, kind, node->id, uuid, node->name, *wanted);
    if (!written) return unexpected(failure(written.error().display()));
    if (!*written) return unexpected(failure("the item no longer exists"));
    if (auto committed = commit_tree_step(database, session, seq, record); !committed) {
      auto back = restore_node_name(database, kind, node->id, uuid, *wanted, node->name);
      if (!back) return unexpected(failure(committed.error() + "; self-compensate failed: " + back.error().display(), true));
      return unexpected(failure(committed.error()));
    }
    return OpRecord{std::move(record)};
  });
  // Step 2: the move itself.
  steps.push_back([&database, kind = std::move(kind), uuid = std::move(uuid), new_parent_uuid,
                   new_index](JournalSession& session, std::uint32_t seq) -> Result<OpRecord, StepFailure> {
    auto p = placement_of(kind);
    auto node = resolve(database, *p, uuid, new_parent_uuid);
    if (!node) return unexpected(node.error());
    auto at = read_node_position(database, kind, node->id, uuid);
    if (!at) return unexpected(failure(at.error().display()));
    if (!*at) return unexpected(failure("the item no longer exists"));
    NodeMove record{kind, node->id, uuid, (*at)->parent_uuid, (*at)->index, new_parent_uuid, new_index};
    if (auto put = journal_put_op(database, session, seq, record); !put) {
      return unexpected(failure("journal record failed: " + put.error().display()));
    }
    if (auto moved = restore_node_place(database, kind, node->id, uuid, (*at)->parent_uuid, new_parent_uuid, new_index);
        !moved) {
      const auto* rejected = moved.error().rejected();
      if (rejected && rejected->reason == infra::database::RejectReason::Cycle) return unexpected(failure("cycle"));
      return unexpected(failure(moved.error().display()));
    } else if (!*moved) {
      return unexpected(failure("the item no longer exists"));
    }
    if (auto committed = commit_tree_step(database, session, seq, record); !committed) {
      auto back = restore_node_place(database, kind, node->id, uuid, new_parent_uuid, (*at)->parent_uuid, (*at)->index);
      if (!back) return unexpected(failure(committed.error() + "; self-compensate failed: " + back.error().display(), true));
      return unexpected(failure(committed.error()));
    }
    return OpRecord{std::move(record)};
  });
  return steps;
}

}  // namespace orvane::domain::mutation
