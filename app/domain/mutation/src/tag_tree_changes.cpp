/*
 * Renames, moves and deletes a tag given by its id. Each operation reads the tag's row from the
 * catalogue, applies the rules on names, visibility or confirmation, and then hands the change to
 * a shared node operation together with the index and the undo history. What comes back is turned
 * into the caller's message, and details that are not passed on are often logged instead. Another
 * function takes a deleted tag out of the search index alone.
 */
#include "domain_mutation/tag_tree_changes.h"

#include "base/logging.h"
#include "base/result.h"
#include "database/tags.h"
#include "domain_collections/node_delete.h"
#include "domain_mutation/index_updates.h"
#include "domain_mutation/node_move.h"
#include "domain_mutation/node_operations.h"
#include "domain_mutation/node_rename.h"
#include "domain_mutation/node_steps.h"
#include "domain_mutation/node_tombstones.h"
#include "domain_mutation/single_mutation.h"
#include "domain_mutation/tag_paths.h"
#include "domain_mutation/tree_restore.h"
#include "domain_tags/tag_tree.h"
#include "search_index/tag_tree_access.h"

namespace orvane::domain::mutation {

using infra::database::Connection;
namespace db = infra::database::db;
namespace si = search_index;

namespace {

constexpr std::string_view kLog = "orvane::domain::mutation::tag_tree";

bool is_ucs_name(std::string_view name) {
  return name.size() == 3 && (name[0] | 0x20) == 'u' && (name[1] | 0x20) == 'c' && (name[2] | 0x20) == 's';
}

// An absent uuid is read as an empty string, while an absent parent stays empty and means the top
// level.
struct TagRow {
  std::string uuid;
  std::string name;
  std::optional<std::int64_t> parent;
};

// There are three outcomes: an error, no such tag, or the row. Callers have to test the outer
// result before the inner optional.
Result<std::optional<TagRow>, DbError> read_tag(Db& database, std::uint32_t id) {
  return db::with_core(database, [&](Connection& c) -> Result<std::optional<TagRow>, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT COALESCE(uuid, ''), name, parent_id FROM tags WHERE id = ?1"));
    ORVANE_TRY(stmt.bind(1, std::int64_t{id}));
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    if (!row) return std::optional<TagRow>();
    TagRow t;
    ORVANE_TRY_ASSIGN(t.uuid, stmt.get_text(0));
    ORVANE_TRY_ASSIGN(t.name, stmt.get_text(1));
    ORVANE_TRY_ASSIGN(t.parent, stmt.get_opt_i64(2));
    return std::optional<TagRow>(std::move(t));
  });
}

MutError plain(MutErrorKind kind, std::string_view message) { return MutError{kind, message, std::nullopt}; }

}  // namespace

Result<void, MutError> delete_tags_in_index(si::SearchIndexState& index, std::uint32_t id, Db& database) {
  auto removed = si::edit_tag_tree(index, [&](si::TagIndex& tags) {
    tags.remove_tags(id);
    // The subtree cache is rebuilt within the same edit, so the edit does not end with a cache
    // that still counts the removed tags.
    tags.rebuild_subtree_cache();
  });
  if (!removed) return unexpected(mut_internal_error("failed to delete", removed.error()));
  // If this step fails, the error is returned although the tags have already left the index.
  if (auto refreshed = refresh_index_tag_definitions(database, index); !refreshed) {
    return unexpected(mut_internal_error("failed to delete", refreshed.error()));
  }
  return {};
}

Result<void, MutError> rename_tag_journaled(TagChangeContext& ctx, std::uint32_t tag_id, std::string new_name) {
  // Trimming comes first, so a name of spaces alone is refused as empty and the comparisons below
  // use the name as it would be stored.
  new_name = trim_white_space(new_name);
  if (new_name.empty()) return unexpected(plain(MutErrorKind::Invalid, "new_name must not be empty"));
  if (new_name.find('/') != std::string::npos) {
    return unexpected(plain(MutErrorKind::Invalid, "tag names must not contain \"/\" (it is the path separator)"));
  }
  // One read gives the parent, the uuid and the name; its failure is the
  // failed read of the parent, the first the rename needs.
  auto tag = read_tag(ctx.db, tag_id);
  if (!tag) {
    logging::record(logging::Level::Warn, kLog, "変更系: タグ改名の親取得に失敗", {{"error", tag.error().display()}});
    return unexpected(plain(MutErrorKind::Internal, "failed to rename the tag"));
  }
  if (!*tag) return unexpected(plain(MutErrorKind::Internal, "failed to rename the tag"));
  // The name is reserved at the top level only; a tag that has a parent may be called "UCS".
  if (!(*tag)->parent && is_ucs_name(new_name)) {
    return unexpected(plain(MutErrorKind::Invalid, "this name is reserved for the UCS tag tree at the root level"));
  }
  auto sibling = db::with_core(ctx.db, [&](Connection& c) -> Result<std::optional<std::uint32_t>, DbError> {
    ORVANE_TRY_ASSIGN(auto id, infra::database::tag_sibling_named(c, (*tag)->parent, std::int64_t{tag_id}, new_name));
    if (!id) return std::optional<std::uint32_t>();
    return std::optional<std::uint32_t>(static_cast<std::uint32_t>(*id));
  });
  if (!sibling) {
    // Fail closed: a duplicate that cannot be ruled out is not risked.
    logging::record(logging::Level::Warn, kLog, "変更系: タグ改名の重複判定に失敗", {{"error", sibling.error().display()}});
    return unexpected(plain(MutErrorKind::Internal, "failed to rename the tag"));
  }
  if (*sibling) {
    // The clash is named only if the callback allows that sibling to be revealed. Without a
    // callback, or when it says no, the general refusal leaves the other tag unmentioned.
    if (ctx.may_reveal && ctx.may_reveal(**sibling)) {
      return unexpected(mut_error_with_echo(MutErrorKind::Conflict, "a tag with this name already exists", new_name));
    }
    return unexpected(plain(MutErrorKind::Refused, "could not rename the tag; please check in the Orvane app"));
  }
  // An unchanged name succeeds without reaching the rename or the undo history. The comparison is
  // exact, so changing "air" to "AIR" still goes on.
  if ((*tag)->name == new_name) return {};
  auto renamed = rename_node(ctx.db, &ctx.index, NodeRenameRequest{"tag", tag_id, (*tag)->uuid, (*tag)->name, new_name},
                             Journalling::own_change(ctx.history));
  if (renamed) return {};
  const NodeRenameFailure& failure = renamed.error();
  // The rename can report a clash of its own even though the earlier check found none; it follows
  // the same rule on what may be revealed.
  if (failure.stage == NodeRenameStage::Clash && failure.clashing_id && ctx.may_reveal &&
      ctx.may_reveal(*failure.clashing_id)) {
    return unexpected(mut_error_with_echo(MutErrorKind::Conflict, "a tag with this name already exists", new_name));
  }
  // These stages carry a reason meant for the log. A damaged catalogue is reported as such, and
  // the rest get the general refusal.
  if (failure.stage == NodeRenameStage::Clash || failure.stage == NodeRenameStage::Write || failure.stage == NodeRenameStage::Gone) {
    logging::record(logging::Level::Warn, kLog, "変更系: タグ改名に失敗", {{"error", failure.reason}});
    if (auto damaged = mut_damage_error(failure.reason)) return unexpected(*damaged);
    return unexpected(plain(MutErrorKind::Refused, "could not rename the tag; please check in the Orvane app"));
  }
  // The remaining stages bring an error that is passed on as it is.
  return unexpected(failure.error);
}

Result<void, MutError> move_tag_journaled(TagChangeContext& ctx, std::uint32_t tag_id,
                                          std::optional<std::uint32_t> new_parent, std::uint32_t position) {
  // One read gives the uuid and the name: to the root its failure is the
  // failed read of the name, which that move needs first.
  auto tag = read_tag(ctx.db, tag_id);
  // The same failed read is answered in two ways: a move to the root logs it and returns a general
  // message, while a move under a parent returns the internal error built from it.
  if (!tag && !new_parent) {
    logging::record(logging::Level::Warn, kLog, "変更系: タグ移動の名前取得に失敗", {{"error", tag.error().display()}});
    return unexpected(plain(MutErrorKind::Internal, "failed to move the tag"));
  }
  if (!tag) return unexpected(mut_internal_error("tag move failed", tag.error()));
  if (!*tag) return unexpected(plain(MutErrorKind::Internal, "failed to move the tag"));
  std::optional<std::string> parent_uuid;
  if (new_parent) {
    auto parent = read_tag(ctx.db, *new_parent);
    if (!parent) return unexpected(mut_internal_error("tag move failed", parent.error()));
    // A parent that no longer exists stops the move here, before anything is changed.
    if (!*parent) return unexpected(plain(MutErrorKind::Internal, "failed to move the tag"));
    // The request identifies both the tag and its new parent by id and uuid.
    parent_uuid = (*parent)->uuid;
  } else if (is_ucs_name((*tag)->name)) {
    // Only the root is closed to this name. That includes a "UCS" tag already at the root, which
    // therefore cannot be given another position there.
    return unexpected(plain(MutErrorKind::Invalid,
                            "a tag named \"UCS\" cannot be moved to the root (reserved for the UCS tag tree)"));
  }
  // An empty new parent asks for the root, and `position` is handed on unchecked.
  auto moved = move_node(ctx.db, &ctx.index,
                         NodeMoveRequest{"tag", tag_id, (*tag)->uuid,
                                         new_parent ? std::optional<std::int64_t>(*new_parent) : std::nullopt,
                                         parent_uuid, position},
                         Journalling::own_change(ctx.history));
  if (moved) return {};
  const NodeMoveFailure& failure = moved.error();
  switch (failure.stage) {
    case NodeMoveStage::Gone:
      return unexpected(plain(MutErrorKind::Internal, "failed to move the tag"));
    case NodeMoveStage::Write:
      // A cycle is a mistake in the request rather than a failed write, so it gets its own error
      // kind and is not logged.
      if (failure.cycle) {
        return unexpected(plain(MutErrorKind::Cycle, "cannot move a tag into itself or its own descendant"));
      }
      logging::record(logging::Level::Warn, kLog, "変更系: タグ移動に失敗", {{"error", failure.reason}});
      if (auto damaged = mut_damage_error(failure.reason)) return unexpected(*damaged);
      return unexpected(plain(MutErrorKind::Internal, "failed to move the tag"));
    case NodeMoveStage::Index:
      return unexpected(mut_internal_error("tag move failed", failure.reason));
    // Both stages already carry a finished error, which is returned after the switch.
    case NodeMoveStage::Journal:
    case NodeMoveStage::Refused:
      break;
  }
  return unexpected(failure.error);
}

Result<void, MutError> delete_tag_journaled(TagChangeContext& ctx, std::uint32_t tag_id, bool own, bool confirmed) {
  // Either condition is enough: the caller's own tag needs no confirmation. Both flags are taken
  // as given, so the caller must have settled them beforehand.
  if (!own && !confirmed) {
    return unexpected(plain(MutErrorKind::Refused,
                            "deleting a tag you did not create needs the user's confirmation (use the delete preview "
                            "and pass its confirm token)"));
  }
  auto tag = read_tag(ctx.db, tag_id);
  // A failed read and a missing tag get the same answer; only the log tells them apart.
  if (!tag || !*tag) {
    logging::record(logging::Level::Warn, kLog, "変更系: タグ削除の uuid 取得に失敗",
                    {{"error", tag ? std::string("no tag with this id") : tag.error().display()}});
    return unexpected(plain(MutErrorKind::Internal, "failed to delete the tag"));
  }
  // The snapshot is taken while the tag still exists, as it could not be read after the deletion.
  // It is then moved into the delete step, so it must not be used here afterwards.
  auto tombstone = collections::capture_tag_tombstone(ctx.db, tag_id, (*tag)->uuid);
  if (!tombstone) return unexpected(mut_internal_error("failed to delete the tag", tombstone.error()));
  if (!*tombstone) return unexpected(plain(MutErrorKind::Internal, "failed to delete the tag"));
  auto deleted = delete_node_with_snapshot(ctx.db, ctx.index, ctx.history, std::move(**tombstone));
  ORVANE_TRY(deleted);
  if (!*deleted) return unexpected(plain(MutErrorKind::Internal, "failed to delete the tag"));  // gone meanwhile
  return {};
}

}  // namespace orvane::domain::mutation
