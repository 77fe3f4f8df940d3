// orvane_collection_delete: a collection or folder the assistant made in
// this run, by id, with the preview's confirm token; children move up.
#include "base/result.h"
#include "domain_change_events/program_announcer.h"
#include "domain_mutation/node_delete.h"
#include "domain_mutation/node_operations.h"
#include "domain_mutation/node_steps.h"
#include "node_deletion_notice.h"
#include "node_support.h"
#include "node_tools.h"
#include "own_node_refusal.h"
#include "tag_edit_support.h"
#include "tree_support_args.h"
#include "tree_support_state.h"

namespace orvane::mcp_tools {

namespace mut = domain::mutation;
using infra::database::Connection;
using infra::database::DbError;

namespace {

constexpr std::string_view kFailed = "failed to delete the collection";
// Given when the id is not recorded as the assistant's own; it points to the number-based tools so
// that the caller has a way on.
constexpr std::string_view kNotOwn =
    "this id was not created by MCP in this app session; ids address only collections/folders created via "
    "orvane_collect. The user's own collections and folders cannot be addressed by name or id, but they CAN be "
    "read and edited by their operation index number (the number shown next to them in the app) through the "
    "tools that take one, such as orvane_collection_organize or orvane_node_reorder";

enum class Kind { Collection, Folder };

struct Row {
  std::string uuid;
  std::string kind;  // the list's stored kind; empty for a folder
};

// Gives an empty optional when no row has the id, which the caller treats as a deleted node; a
// DbError is kept for a failed read.
Result<std::optional<Row>, DbError> read_row(infra::database::Db& db, Kind kind, std::uint32_t id) {
  return infra::database::db::with_core(db, [&](Connection& c) -> Result<std::optional<Row>, DbError> {
    // Both queries yield two columns, so the reading below serves either table; a folder's kind is
    // the empty string.
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare(kind == Kind::Collection ? "SELECT uuid, kind FROM lists WHERE id = ?1"
                                                                : "SELECT uuid, '' FROM list_folders WHERE id = ?1"));
    ORVANE_TRY(stmt.bind(1, std::int64_t{id}));
    ORVANE_TRY_ASSIGN(bool found, stmt.step());
    if (!found) return std::optional<Row>();
    Row r;
    ORVANE_TRY_ASSIGN(auto uuid, stmt.get_opt_text(0));
    // A null uuid becomes empty text, which cannot pass the body's comparison with a non-empty
    // recorded uuid.
    r.uuid = uuid.value_or("");
    ORVANE_TRY_ASSIGN(r.kind, stmt.get_text(1));
    return std::optional<Row>(std::move(r));
  });
}

}  // namespace

// Settles which node the id means, proves that it is still the recorded one, spends the token,
// takes a snapshot and only then deletes.
mcp::BodyOutcome collection_delete_body(const shell::AppHandle& app, const CollectionDeleteArgs& args) {
  const std::string word = trim_text(args.kind.value_or(""));
  const std::string lower = ascii_lower(word);
  // A blank `kind` counts as omitted, and " Folder " is accepted as folder.
  if (!lower.empty() && lower != "collection" && lower != "folder") {
    return unexpected(mcp::invalid_params_echo("invalid kind (use \"collection\" or \"folder\")", word));
  }
  auto own = shared_own_registry(app);
  const bool own_list = own->is_own_collection(args.id);
  const bool own_folder = own->is_own_folder(args.id);
  std::optional<Kind> kind;
  // The word alone is not enough: kind "folder" with an id recorded only as a collection leaves
  // `kind` unset and ends in the refusal below.
  if (lower == "collection" && own_list) kind = Kind::Collection;
  if (lower == "folder" && own_folder) kind = Kind::Folder;
  if (lower.empty()) {
    if (own_list && own_folder) {
      return unexpected(mcp::invalid_params(
          "ambiguous id (an MCP-created collection and folder share this id); pass kind=\"collection\" or "
          "kind=\"folder\""));
    }
    if (own_list) kind = Kind::Collection;
    if (own_folder) kind = Kind::Folder;
  }
  auto states = tag_edit_states(app);
  ORVANE_TRY(states);
  if (!kind) {
    const NodeWord named = lower == "collection" ? NodeWord::Collection
                           : lower == "folder"   ? NodeWord::Folder
                                                 : NodeWord::CollectionOrFolder;
    return unexpected(refuse_unrecorded_node(*states->db, named, args.id, kNotOwn));
  }
  // Held from before the row is read until the deletion has returned.
  auto rebuild = hold_rebuild_lock(*states->index, kFailed);
  ORVANE_TRY(rebuild);
  const auto recorded = *kind == Kind::Collection ? own->own_collection_uuid(args.id) : own->own_folder_uuid(args.id);
  auto row = read_row(*states->db, *kind, args.id);
  if (!row) return unexpected(mcp::McpError{mcp::kInternalError, "failed to verify the collection/folder", std::nullopt});
  // An id alone could point to a different row by now, so the uuid recorded at creation must match
  // as well. On a mismatch the stale record is dropped, and a later call with this id gets the
  // not-own refusal.
  if (!*row || !recorded || recorded->empty() || (*row)->uuid != *recorded) {
    if (*kind == Kind::Collection) own->unbind_own_collection(args.id);
    else own->unbind_own_folder(args.id);
    return unexpected(mcp::invalid_params(
        "this MCP-created collection/folder no longer exists (it may have been deleted in the app UI)"));
  }
  const std::string uuid = (*row)->uuid;
  // The token is checked against the uuid and this kind together, so a smart collection must be
  // named as smart here, though the snapshot and the deletion below call it a collection.
  const std::string token_kind = *kind == Kind::Folder ? "folder" : (*row)->kind == "smart" ? "smart" : "collection";
  // Spent before the snapshot and the lock check, so a refusal from here on costs the caller its
  // token and a new preview is needed.
  if (auto spent = spend_confirm_token(app, args.confirm_token, {{uuid, token_kind}}, kConfirmTokenMissing); !spent) {
    return unexpected(spent.error());
  }
  auto snapshot = mut::capture_node_tombstone(*states->db, *kind == Kind::Folder ? "collection_folder" : "collection", uuid);
  if (!snapshot) return unexpected(mcp::internal_error(kFailed, snapshot.error().display()));
  if (!*snapshot) return unexpected(mcp::internal_error(kFailed, "target row missing"));
  std::uint32_t children = 0;
  // The lock is read from the snapshot, the same data the deletion is given.
  if (const auto* list = std::get_if<mut::CollectionTombstone>(&**snapshot); list && list->locked) {
    return unexpected(mcp::invalid_params(
        "this collection is locked in the app, so it was not deleted (no deletion entry point bypasses a lock). "
        "Ask the user to check the lock mark on screen and either unlock it in the app or drop it from the set; "
        "the confirm_token you passed is spent, so preview again before retrying."));
  }
  if (const auto* folder = std::get_if<mut::CollectionFolderTombstone>(&**snapshot)) {
    // Counted before the deletion moves the children up: 2 folders and 3 collections give 5. For a
    // collection it stays 0.
    children = static_cast<std::uint32_t>(folder->child_folder_uuids.size() + folder->child_collection_uuids.size());
  }
  // Must be made before the snapshot is moved into the request.
  const DeletionNotice shown = deletion_notice(**snapshot);
  // The one deletion of every face, as a change of its own that becomes the undo step.
  domain::change_events::ProgramAnnouncer announcer(app);
  mut::NodeDeleteRequest request;
  request.kind = *kind == Kind::Folder ? "collection_folder" : "collection";
  request.uuid = uuid;
  request.snapshot = std::move(**snapshot);
  request.announcer = &announcer;
  auto deleted = mut::delete_node(*states->db, states->index.get(), std::move(request),
                                  mut::Journalling::own_change(*states->history));
  // Released before the result is looked at, so success and failure both let go of it ahead of the
  // announcement.
  rebuild->reset();
  if (!deleted) return unexpected(to_mcp_error(deleted.error().error));
  // Reached only on success; after a failed deletion the id stays recorded and can be tried again.
  if (*kind == Kind::Collection) own->unbind_own_collection(args.id);
  else own->unbind_own_folder(args.id);
  // Read after the deletion so that it shows the step just recorded; the notice and the reply use
  // the same value and cannot disagree about undo.
  const auto step = states->history->current();
  announce_assistant_deletion(app, shown, step.exists && !step.undone);
  json::Json reply = json::Json::object();
  reply["deleted"] = true;
  reply["children_moved"] = children;
  reply["undo_available"] = step.exists && !step.undone;
  return mcp::BodyReply{std::move(reply), "id=" + std::to_string(args.id) + " deleted (children_moved=" +
                                               std::to_string(children) + ")"};
}

}  // namespace orvane::mcp_tools
