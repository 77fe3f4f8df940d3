// orvane_node_reorder: a numbered node of the user's trees moved under a
// folder of the same tree (or to its top level) at a 1-based place among
// its siblings of the same type, as one undo step.
#include "base/logging.h"
#include "base/result.h"
#include "domain_mutation/index_updates.h"
#include "domain_mutation/node_kinds.h"
#include "domain_mutation/node_steps.h"
#include "domain_mutation/tree_change.h"
#include "node_support.h"
#include "node_tools.h"
#include "tag_edit_support.h"
#include "tree_support_state.h"

namespace orvane::mcp_tools {

namespace ce = domain::change_events;
namespace mut = domain::mutation;
using infra::database::Connection;
using infra::database::DbError;
using K = ce::OpIndexTarget::Kind;

namespace {

// Moves a node by building move steps for a parent uuid and a zero-based slot, then running them
// as one journalled change. Before that, a given destination must be of a fitting kind, still
// exist, and not be the node or lie below it. The rebuild lock covers the lookups, the change and
// the tag refresh that follows it. The records returned by the change tell whether the move also
// renamed something.
constexpr std::string_view kFailed = "failed to reorder";

// A collection fits in a collection folder and a library in an organizing folder, while tags nest
// in tags. Libraries, disk subfolders and collections of either sort are never destinations.
bool accepts(K destination, std::string_view kind) {
  if (destination == K::CollectionFolder) return kind == "collection" || kind == "collection_folder";
  if (destination == K::OrganizingFolder) return kind == "library" || kind == "organizing_folder";
  if (destination == K::Tag) return kind == "tag";
  return false;
}

// Whether `ancestor` is `start` or above it in `kind`'s own table.
Result<bool, DbError> is_at_or_above(infra::database::Db& db, std::string_view kind, std::uint32_t ancestor,
                                     std::uint32_t start) {
  auto tables = mut::node_kind_tables(kind);
  if (!tables) return false;
  return infra::database::db::with_core(db, [&](Connection& c) -> Result<bool, DbError> {
    // Table and column names cannot be bound as parameters; they come from the fixed kind table,
    // not from the caller.
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT " + std::string(tables->parent_column) + " FROM " +
                                       std::string(tables->table) + " WHERE id = ?1"));
    std::optional<std::int64_t> at = start;
    for (int depth = 0; at && depth < 10'000; ++depth) {  // a damaged tree cannot loop here
      // Tested before the parent is read, so a node counts as at its own place. Moving 4 under 9,
      // where 9 is in 7 and 7 is in 4, visits 9, 7, 4 and returns true.
      if (*at == ancestor) return true;
      // One statement serves the whole climb, so it is reset before the next id is bound.
      stmt.reset();
      ORVANE_TRY(stmt.bind(1, *at));
      ORVANE_TRY_ASSIGN(bool found, stmt.step());
      if (!found) return false;
      ORVANE_TRY_ASSIGN(at, stmt.get_opt_i64(0));
    }
    return false;
  });
}

bool is_ucs_word(std::string_view name) { return ascii_lower(name) == "ucs"; }

// An empty optional means the tag is at the top level.
Result<std::optional<std::int64_t>, DbError> tag_parent(infra::database::Db& db, std::uint32_t id) {
  return infra::database::db::with_core(db, [&](Connection& c) -> Result<std::optional<std::int64_t>, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT parent_id FROM tags WHERE id = ?1"));
    ORVANE_TRY(stmt.bind(1, std::int64_t{id}));
    ORVANE_TRY(stmt.step());
    ORVANE_TRY_ASSIGN(auto parent, stmt.get_opt_i64(0));
    return parent;
  });
}

}  // namespace

mcp::BodyOutcome node_reorder_body(const shell::AppHandle& app, const NodeReorderArgs& args) {
  const std::string label = args.tree + ":" + args.index;
  auto tree = node_tree(args.tree);
  ORVANE_TRY(tree);
  // Refused ahead of the subtraction below: 0 - 1 wraps to 0xFFFFFFFF, the very value that stands
  // for no position given.
  if (args.position && *args.position == 0) {
    return unexpected(mcp::invalid_params("position is 1-based (the first position is 1)"));
  }
  // Position 1 becomes slot 0 and position 3 slot 2.
  const std::uint32_t slot = args.position ? *args.position - 1 : 0xFFFFFFFFu;
  auto states = tag_edit_states(app);
  ORVANE_TRY(states);
  auto rebuild = hold_rebuild_lock(*states->index, kFailed);
  ORVANE_TRY(rebuild);
  auto node = editable_node(app, *states->db, *tree, args.index, kFailed);
  ORVANE_TRY(node);
  const std::string_view kind = node->kind;
  const NodeRow& row = node->row;
  const std::string& uuid = node->target.uuid;

  // Stays empty when no new parent is given, which is how the move steps are told the top level.
  std::optional<std::string> parent_uuid;
  if (args.new_parent_index) {
    auto destination = resolve_node_number(app, *states->db, *tree, *args.new_parent_index);
    ORVANE_TRY(destination);
    if (!accepts(destination->kind, kind)) {
      return unexpected(mcp::invalid_params(
          "new_parent_index must point to a folder of the same tree                          (library tree: "
          "organizing folder / tag tree: tag / collection tree: collection folder)"));
    }
    // Can be dereferenced because accepts() let through only tags and the two folder kinds, all of
    // which have labels.
    const std::string_view destination_kind = *node_kind_label(destination->kind);
    auto parent_row = node_row_id(*states->db, destination_kind, destination->uuid);
    if (!parent_row) return unexpected(to_mcp_error(mut::mut_internal_error(kFailed, parent_row.error().display())));
    if (!*parent_row) {
      return unexpected(mcp::invalid_params("the destination no longer exists; ask the user to check the number"));
    }
    // Only nodes of the same kind can form a cycle. Ids of different tables must not be compared:
    // library 5 and organizing folder 5 are unrelated.
    if (destination_kind == kind) {
      auto cycle = is_at_or_above(*states->db, kind, row.id, **parent_row);
      if (!cycle) return unexpected(to_mcp_error(mut::mut_internal_error(kFailed, cycle.error().display())));
      if (*cycle) return unexpected(mcp::invalid_params("cannot move a folder/tag into itself or its own descendant"));
    }
    // Concerns only a UCS tag without a parent, and only when a destination is given, so it can
    // still change places at the top level.
    if (kind == "tag" && is_ucs_word(row.name)) {
      // The top-level UCS tag holds the shared vocabulary; below another tag
      // it would no longer be the UCS tree.
      auto parent = tag_parent(*states->db, row.id);
      if (!parent) return unexpected(to_mcp_error(mut::mut_internal_error(kFailed, parent.error().display())));
      if (!*parent) {
        return unexpected(mcp::invalid_params(
            "the top-level UCS tag holds the UCS tag tree and cannot be moved under another tag"));
      }
    }
    parent_uuid = destination->uuid;
  }
  auto moved = mut::run_tree_change_journaled(
      *states->db, *states->history,
      mut::node_move_steps(*states->db, std::string(kind), uuid, parent_uuid, slot), kFailed);
  if (!moved) {
    // The bare general message tells the caller nothing, so the detail is logged and added to the
    // error. Errors with a message of their own pass through as they are.
    if (moved.error().kind == mut::MutErrorKind::Internal && moved.error().message == kFailed) {
      logging::record(logging::Level::Warn, "orvane::domain::mutation::node", "変更系: node_reorder の適用に失敗",
                      {{"error", moved.error().debug()}});
      return unexpected(to_mcp_error(mut::mut_internal_error(kFailed, moved.error().debug())));
    }
    return unexpected(to_mcp_error(moved.error()));
  }
  bool renamed = false;
  // A move can bring a rename with it; one NodeRename among the applied records is enough to
  // report it.
  for (const auto& record : *moved) renamed = renamed || std::holds_alternative<mut::NodeRename>(record);
  if (kind == "tag") {
    // The index keeps its own tag definitions, so they are refreshed while the rebuild lock is
    // still held.
    if (auto refreshed = mut::refresh_index_tag_definitions(*states->db, *states->index); !refreshed) {
      return unexpected(to_mcp_error(mut::mut_internal_error(kFailed, refreshed.error())));
    }
  }
  rebuild->reset();
  ce::broadcast_data_changed(app, {tree_domain(*tree)});
  json::Json reply = json::Json::object();
  reply["ok"] = true;
  reply["renamed"] = renamed;
  return mcp::BodyReply{std::move(reply), "moved " + label};
}

}  // namespace orvane::mcp_tools
