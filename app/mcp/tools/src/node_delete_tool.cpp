// orvane_node_delete: one numbered node of the user's trees deleted without
// cascading, its snapshot journalled first so one undo puts it back.
// Collection-tree nodes always need a preview's confirm token; so does a tag
// that is on sounds or has child tags, since its deletion strips it from every
// sound of every library.
#include "domain_change_events/program_announcer.h"
#include "domain_mutation/node_delete.h"
#include "domain_mutation/node_operations.h"
#include "domain_mutation/node_steps.h"
#include "domain_tags/smart_rule_tags.h"
#include "node_deletion_notice.h"
#include "node_support.h"
#include "node_tools.h"
#include "tag_edit_support.h"
#include "tree_support_state.h"

namespace orvane::mcp_tools {

namespace ce = domain::change_events;
namespace mut = domain::mutation;
using domain::organize::TokenTarget;

namespace {

// Turns a tree word and number into a node, decides whether it may be deleted, and hands its
// snapshot to mut::delete_node. The refusals run in order: disk-backed kinds, a vanished row, a
// missing or mismatched token, a locked collection. The index rebuild lock is taken before the
// number is resolved and let go once delete_node has returned. Whatever the reply or the window
// needs from the snapshot or the folder row is read before the deletion.
constexpr std::string_view kFailed = "failed to delete";

constexpr std::string_view kTagTokenMissing =
    "confirm_token is required to delete a tag that is attached to sounds or has child tags: the deletion takes "
    "the tag off every sound in every library. Do this: (1) call orvane_collection_delete_preview with "
    "tag_indexes holding this tag's number, (2) show the user the returned counts and get their explicit "
    "go-ahead, (3) pass the returned confirm_token to this call. The token only proves that you previewed the "
    "deletion; it is not the user's consent, so ask first.";

// Yields false for collections and folders, since get_if gives null for them. A tag with no
// children and one attachment gives true; one with neither gives false and is deleted without a
// token.
bool tag_reaches_further(const mut::NodeTombstone& snapshot) {
  const auto* tag = std::get_if<mut::TagTombstone>(&snapshot);
  return tag && (!tag->child_tag_uuids.empty() || !tag->attachments.empty());
}

}  // namespace

mcp::BodyOutcome node_delete_body(const shell::AppHandle& app, const NodeDeleteArgs& args) {
  const std::string label = args.tree + ":" + args.index;
  auto tree = node_tree(args.tree);
  ORVANE_TRY(tree);
  auto states = tag_edit_states(app);
  ORVANE_TRY(states);
  // Taken before the number is resolved, so lookup, snapshot and deletion all run under one hold.
  auto rebuild = hold_rebuild_lock(*states->index, kFailed);
  ORVANE_TRY(rebuild);
  auto target = resolve_node_number(app, *states->db, *tree, args.index);
  ORVANE_TRY(target);

  using K = ce::OpIndexTarget::Kind;
  if (target->kind == K::Library) {
    return unexpected(mcp::invalid_params(
        "libraries cannot be deleted via MCP (destruction beyond undo; the user must do it in the app)"));
  }
  // Must stay ahead of the label lookup below: node_kind_label has no label for Folder, and its
  // result is dereferenced unchecked.
  if (target->kind == K::Folder) {
    return unexpected(mcp::invalid_params(
        "library subfolders are real folders on disk and cannot be deleted via MCP (original files and folders "
        "are never modified)"));
  }
  const std::string_view kind = *node_kind_label(target->kind);
  auto row = node_row_id(*states->db, kind, target->uuid);
  // The outer result carries a database error, the inner optional a missing row, so the caller can
  // tell a failed read from a stale number.
  if (!row) return unexpected(mcp::internal_error(kFailed, row.error().display()));
  if (!*row) return unexpected(mcp::invalid_params(std::string(kNodeGone)));

  std::optional<TokenTarget> token_target;
  // Chosen by target kind because the label is "collection" for smart collections too, while the
  // token needs "smart". Tags and organizing folders leave this empty.
  if (target->kind == K::Collection) token_target = TokenTarget{target->uuid, "collection"};
  if (target->kind == K::SmartCollection) token_target = TokenTarget{target->uuid, "smart"};
  if (target->kind == K::CollectionFolder) token_target = TokenTarget{target->uuid, "folder"};
  if (token_target) {
    if (auto spent = spend_confirm_token(app, args.confirm_token, {*token_target}, kConfirmTokenMissing); !spent) {
      return unexpected(spent.error());
    }
  }

  auto snapshot = mut::capture_node_tombstone(*states->db, kind, target->uuid);
  if (!snapshot) return unexpected(mcp::internal_error(kFailed, snapshot.error().display()));
  if (!*snapshot) return unexpected(mcp::invalid_params(std::string(kNodeGone)));
  // The tag check has to wait for the snapshot, which holds the child tags and attachments it
  // looks at.
  if (tag_reaches_further(**snapshot)) {
    auto spent = spend_confirm_token(app, args.confirm_token, {TokenTarget{target->uuid, "tag"}}, kTagTokenMissing);
    ORVANE_TRY(spent);
  }
  if (const auto* list = std::get_if<mut::CollectionTombstone>(&**snapshot); list && list->locked) {
    return unexpected(mcp::invalid_params(
        "this collection is locked in the app; unlock it first to delete (lock is the user's opt-in protection)"));
  }
  // Copied out now because the snapshot is moved into the request further down.
  const DeletionNotice shown = deletion_notice(**snapshot);
  // Smart collections whose rules name the library folder select nothing once it is gone.
  std::vector<std::string> warnings;
  if (target->kind == K::OrganizingFolder)
    for (const auto& name : domain::tags::smart_collections_naming_library_folders(*states->db, {std::int64_t{**row}}))
      warnings.push_back(domain::tags::folder_deletion_smart_warning(name));
  // The one deletion of every face, as a change of its own that becomes the undo step.
  domain::change_events::ProgramAnnouncer announcer(app);
  mut::NodeDeleteRequest request;
  request.kind = std::string(kind);
  request.uuid = target->uuid;
  request.snapshot = std::move(**snapshot);
  // A plain pointer to a local, which is why the announcer is declared before the request and
  // outlives the delete_node call.
  request.announcer = &announcer;
  auto deleted = mut::delete_node(*states->db, states->index.get(), std::move(request),
                                  mut::Journalling::own_change(*states->history));
  // Released before the error check, so failure and success both free the lock ahead of the notice
  // and reply.
  rebuild->reset();
  if (!deleted) return unexpected(to_mcp_error(deleted.error().error));
  const auto step = states->history->current();
  announce_assistant_deletion(app, shown, step.exists && !step.undone);
  json::Json reply = json::Json::object();
  reply["deleted"] = deleted->deleted;
  // True only while the history's current step exists and has not been undone; the window's notice
  // gets the same value.
  reply["undo_available"] = step.exists && !step.undone;
  if (!warnings.empty()) reply["warnings"] = std::move(warnings);
  return mcp::BodyReply{std::move(reply),
                        "deleted " + label + " (deleted=" + (deleted->deleted ? "true" : "false") + ")"};
}

}  // namespace orvane::mcp_tools
