// Renaming, moving, creating and sorting the collection-tree nodes the
// assistant made, each as one journalled change; a call that finds nothing to
// change writes nothing and leaves the previous undo step.
#include <set>

#include "base/logging.h"
#include "base/result.h"
#include "base/unicode.h"
#include "collection_support.h"
#include "collection_tools_bodies.h"
#include "database/collections.h"
#include "domain_change_events/data_changed.h"
#include "domain_collections/collections.h"
#include "domain_mutation/node_steps.h"
#include "domain_mutation/tree_change.h"
#include "domain_search/text_util.h"
#include "tree_support_args.h"
#include "tree_support_state.h"
#include "name_bound.h"

namespace orvane::mcp_tools {

using infra::database::Connection;
using infra::database::DbError;
namespace mut = domain::mutation;

namespace {

// Slot value for "after the last sibling". A given position cannot produce it, since the largest
// one, 4294967295, becomes slot 4294967294.
constexpr std::uint32_t kAppend = 0xFFFFFFFFu;
constexpr std::string_view kRenameFailed = "failed to rename the collection/folder";
constexpr std::string_view kRenameClash = "rename failed (an item with this name may already exist)";
// Also compared with the returned message in collection_move_body to decide what is logged, so the
// run and that test must use the same constant.
constexpr std::string_view kMoveFailed = "failed to move the collection/folder";
constexpr std::string_view kCreateFailed = "failed to create the folder";
constexpr std::string_view kSortFailed = "failed to sort the folder children";
constexpr std::string_view kCycle = "cannot move a folder into itself or its own descendant";

void collections_changed(const shell::AppHandle& app) {
  domain::change_events::broadcast_data_changed(app, {domain::change_events::DataDomain::Collections});
}

// The assistant's JSON holds just the ok flag; `detail` travels beside it as a separate text.
mcp::BodyReply ok_reply(std::string detail) {
  json::Json reply = json::Json::object();
  reply["ok"] = true;
  return mcp::BodyReply{std::move(reply), std::move(detail)};
}

// Goes through the mutation error type so that a failure found before the journal run is converted
// by the same to_mcp_error as one from the run itself.
mcp::McpError internal(std::string_view message, std::string_view cause) {
  return to_mcp_error(mut::mut_internal_error(message, cause));
}

// The trimmed name, or the refusal for an empty or too long one.
Result<std::string, mcp::McpError> checked_name(const std::string& raw, std::string_view empty_message) {
  // Trimming comes first, so a name made of blanks is refused as empty, and the length limit
  // applies to what would really be stored.
  std::string name = trim_text(raw);
  if (name.empty()) return unexpected(mcp::invalid_params(std::string(empty_message)));
  ORVANE_TRY(refuse_too_long_name(name));
  return name;
}

// Matching both id and uuid means a row that has the number but another identity is not taken for
// the node. No match gives an empty optional, not an error.
Result<std::optional<std::string>, DbError> current_name(infra::database::Db& db, OwnKind kind, std::uint32_t id,
                                                         const std::string& uuid) {
  return infra::database::db::with_core(db, [&](Connection& c) -> Result<std::optional<std::string>, DbError> {
    // Collections and folders live in separate tables with their own ids, so the same number can
    // exist in both and the kind must pick the table.
    ORVANE_TRY_ASSIGN(auto st, c.prepare(kind == OwnKind::Collection
                                         ? "SELECT name FROM lists WHERE id = ?1 AND uuid = ?2"
                                         : "SELECT name FROM list_folders WHERE id = ?1 AND uuid = ?2"));
    ORVANE_TRY(st.bind(1, std::int64_t{id}));
    ORVANE_TRY(st.bind(2, std::string_view(uuid)));
    ORVANE_TRY_ASSIGN(bool row, st.step());
    if (!row) return std::optional<std::string>();
    ORVANE_TRY_ASSIGN(auto name, st.get_text(0));
    return std::optional<std::string>(std::move(name));
  });
}

// The rule creation uses: a collection's name is unique over every
// collection and smart collection, a folder's among its sibling folders, by
// their name_key.
Result<bool, DbError> name_clashes(infra::database::Db& db, OwnKind kind, std::uint32_t id, const std::string& name) {
  if (kind == OwnKind::Collection) {
    return infra::database::db::with_core(db, [&](Connection& c) -> Result<bool, DbError> {
      // Success here means the name is free, in spite of how the call reads. The node's own id is
      // passed along with the name.
      auto taken = domain::collections::collection_name_taken(c, name, std::int64_t{id});
      if (taken) return false;
      // A NameTaken rejection is the one error that counts as a clash. Other errors are passed on,
      // so a database failure is not reported to the user as a duplicate name.
      const auto* rejected = taken.error().rejected();
      if (rejected && rejected->reason == infra::database::RejectReason::NameTaken) return true;
      return unexpected(taken.error());
    });
  }
  auto folders = infra::database::load_collection_folders(db);
  ORVANE_TRY(folders);
  // Stays empty for a folder at the root. Two empty optionals compare equal, so root folders are
  // checked against each other in the loop below.
  std::optional<std::uint32_t> parent;
  for (const auto& f : *folders) {
    if (f.id == id) parent = f.parent_folder_id;
  }
  const std::string wanted = name_key(name);
  for (const auto& f : *folders) {
    // The folder's own row is skipped; otherwise a rename that leaves name_key unchanged would
    // clash with itself. The same name under another parent is allowed.
    if (f.id != id && f.parent_folder_id == parent && name_key(f.name) == wanted) return true;
  }
  return false;
}

// The folder's own ancestry, walked up from `destination`: whether `folder`
// is `destination` or one of its ancestors.
Result<bool, std::string> destination_inside(infra::database::Db& db, std::uint32_t folder, std::uint32_t destination) {
  auto folders = infra::database::load_collection_folders(db);
  if (!folders) return unexpected(folders.error().display());
  // The parent links are loaded once and the walk runs in memory, without a query for each level.
  std::map<std::uint32_t, std::optional<std::uint32_t>> parent_of;
  for (const auto& f : *folders) parent_of[f.id] = f.parent_folder_id;
  std::optional<std::uint32_t> at = destination;
  // With folder 5 inside folder 3 at the root, moving 3 into 5 visits 5, then 3, and answers true.
  // Moving 5 into 3 visits 3, reaches the root and answers false. Moving a folder into itself
  // matches on the first step.
  for (int steps = 0; at; ++steps) {
    // Stored parent links that already form a loop would keep the walk going for ever, so it gives
    // up with an error, which the move reports as a failure.
    if (steps > 10000) return unexpected(std::string("list folder ancestry too deep (cycle?)"));
    if (*at == folder) return true;
    auto it = parent_of.find(*at);
    // A folder whose row is not in the list ends the walk just as the root does.
    if (it == parent_of.end()) break;
    at = it->second;
  }
  return false;
}

// Finds the new row's id by the uuid the caller chose before the run, so no second query is needed
// after the commit. Gives nothing when the records hold no creation with that uuid.
std::optional<std::uint32_t> created_id(const std::vector<mut::OpRecord>& records, const std::string& uuid) {
  for (const auto& r : records) {
    if (const auto* c = std::get_if<mut::NodeCreate>(&r); c && c->uuid == uuid) return c->id;
  }
  return std::nullopt;
}

}  // namespace

// Everything that can refuse the call runs before the journalled change, and the session's own
// record and the broadcast follow it. Keep that order: an early return must not leave a changed
// record behind.
mcp::BodyOutcome collection_rename_body(const shell::AppHandle& app, const CollectionRenameArgs& args) {
  auto states = collection_states(app);
  ORVANE_TRY(states);
  auto kind = resolve_own_kind(*states->db, *states->own, args.id, args.kind);
  ORVANE_TRY(kind);
  auto name = checked_name(args.new_name, "new_name must not be empty");
  ORVANE_TRY(name);
  // From here the node is addressed by this verified uuid, which the name lookup and the rename
  // step both use.
  auto uuid = verify_own_node(*states->db, *states->own, *kind, args.id);
  ORVANE_TRY(uuid);
  auto old_name = current_name(*states->db, *kind, args.id, *uuid);
  if (!old_name) return unexpected(internal(kRenameFailed, old_name.error().display()));
  // The row disappeared, or changed identity, between the verification and this read.
  if (!*old_name) return unexpected(mcp::McpError{mcp::kInternalError, std::string(kRenameFailed), std::nullopt});

  // The comparison is exact and uses the trimmed name, so "sfx" to "SFX" is a real rename, while "
  // SFX " for a node called "SFX" is not. In the second case the journal is skipped, but the
  // record update and the broadcast below still run.
  if (**old_name != *name) {
    auto clash = name_clashes(*states->db, *kind, args.id, *name);
    if (!clash) return unexpected(internal(kRenameFailed, clash.error().display()));
    if (*clash) {
      // The log gets a fixed cause and not the name itself; the name goes back in the reply to the
      // caller.
      logging::record(logging::Level::Warn, "orvane::domain::mutation::collection",
                      "変更系: コレクション / フォルダの改名に失敗", logging::Fields{{"error", "name taken"}});
      return unexpected(mcp::invalid_params_echo(std::string(kRenameClash), *name));
    }
    std::vector<mut::TreeStep> steps;
    steps.push_back(mut::node_rename_step(*states->db, std::string(own_kind_label(*kind)), *uuid, *name));
    auto ran = mut::run_tree_change_journaled(*states->db, *states->history, std::move(steps), kRenameFailed);
    if (!ran) return unexpected(to_mcp_error(ran.error()));
  }
  // Reached after a committed rename or when the name was already right, so the session's record
  // follows what the database holds. A failed run has returned above.
  if (*kind == OwnKind::Collection)
    states->own->rename_own_collection(args.id, *name);
  else
    states->own->rename_own_folder(args.id, *name);
  collections_changed(app);
  return ok_reply("id=" + std::to_string(args.id) + " renamed to \"" + args.new_name + "\"");
}

// Moves a node to a new parent, to a new slot, or both. An absent destination means the root and
// not "stay where it is", so reordering inside a folder needs that folder's id again.
mcp::BodyOutcome collection_move_body(const shell::AppHandle& app, const CollectionMoveArgs& args) {
  auto states = collection_states(app);
  ORVANE_TRY(states);
  auto kind = resolve_own_kind(*states->db, *states->own, args.id, args.kind);
  ORVANE_TRY(kind);
  // Must come before the subtraction below: 0 - 1 would wrap to 0xFFFFFFFF, which is kAppend, and
  // the node would silently go to the end.
  if (args.position && *args.position == 0) {
    return unexpected(mcp::invalid_params("position is 1-based (the first position is 1)"));
  }
  // The destination must be a recorded folder of this session. This membership test picks the
  // wording of the refusal, and verify_own_node then checks the folder again and yields its uuid.
  if (args.new_parent_folder_id && !states->own->is_own_folder(*args.new_parent_folder_id)) {
    return unexpected(refuse_unrecorded_node(
        *states->db, NodeWord::Folder, *args.new_parent_folder_id,
        "destination folder was not created by MCP in this app session; pass an MCP-created folder id or omit it "
        "to move to the root"));
  }
  auto uuid = verify_own_node(*states->db, *states->own, *kind, args.id);
  ORVANE_TRY(uuid);
  std::optional<std::string> destination;
  if (args.new_parent_folder_id) {
    auto folder = verify_own_node(*states->db, *states->own, OwnKind::Folder, *args.new_parent_folder_id);
    ORVANE_TRY(folder);
    destination = std::move(*folder);
    // A collection holds no folders, so just a moved folder can end up inside itself. The check
    // has to precede the write, because a loop in the tree would cut the branch off from the root.
    if (*kind == OwnKind::Folder) {
      auto inside = destination_inside(*states->db, args.id, *args.new_parent_folder_id);
      if (!inside) return unexpected(internal(kMoveFailed, inside.error()));
      if (*inside) return unexpected(mcp::invalid_params(std::string(kCycle)));
    }
  }
  // Turns the 1-based position into a 0-based slot: position 1 becomes 0 and position 3 becomes 2.
  const std::uint32_t slot = args.position ? *args.position - 1 : kAppend;
  auto steps = mut::node_move_steps(*states->db, std::string(own_kind_label(*kind)), *uuid, destination, slot);
  auto ran = mut::run_tree_change_journaled(*states->db, *states->history, std::move(steps), kMoveFailed);
  if (!ran) {
    // Logs the internal failures that carry the general move message, since that message hides the
    // cause from the caller. Other errors are returned without a log line here.
    if (ran.error().kind == mut::MutErrorKind::Internal && ran.error().message == kMoveFailed) {
      logging::record(logging::Level::Warn, "orvane::domain::mutation::collection", "変更系: コレクション / フォルダの移動に失敗",
                      {{"error", ran.error().debug()}});
    }
    return unexpected(to_mcp_error(ran.error()));
  }
  collections_changed(app);
  return ok_reply("id=" + std::to_string(args.id) + " moved to folder=" + debug_optional(args.new_parent_folder_id) +
                  " position=" + debug_optional(args.position));
}

// The name is checked before the states are fetched, so a bad name is refused without touching the
// database. A name that is already in use is not refused; it gets a suffix.
mcp::BodyOutcome collection_create_folder_body(const shell::AppHandle& app, const CollectionCreateFolderArgs& args) {
  auto name = checked_name(args.name, "name must not be empty");
  ORVANE_TRY(name);
  auto states = collection_states(app);
  ORVANE_TRY(states);
  if (args.parent_folder_id && !states->own->is_own_folder(*args.parent_folder_id)) {
    return unexpected(refuse_unrecorded_node(
        *states->db, NodeWord::Folder, *args.parent_folder_id,
        "parent folder was not created by MCP in this app session; pass an MCP-created folder id or omit it to "
        "create at the root"));
  }
  // Remains empty for a folder at the root; the creation step takes the parent as a uuid, while
  // the assistant passes an id.
  std::optional<std::string> parent_uuid;
  if (args.parent_folder_id) {
    auto parent = verify_own_node(*states->db, *states->own, OwnKind::Folder, *args.parent_folder_id);
    ORVANE_TRY(parent);
    parent_uuid = std::move(*parent);
  }
  auto folders = infra::database::load_collection_folders(*states->db);
  if (!folders) {
    logging::record(logging::Level::Warn, "orvane::mcp::tools", "変更系: コレクション操作に失敗",
                    logging::Fields{{"error", folders.error().display()}});
    return unexpected(mcp::McpError{mcp::kInternalError, std::string(kCreateFailed), std::nullopt});
  }
  // Holds the name keys of the new folder's future siblings. An omitted parent equals the empty
  // parent of root folders, so the root is handled by the same test.
  std::set<std::string> siblings;
  for (const auto& f : *folders) {
    if (f.parent_folder_id == args.parent_folder_id) siblings.insert(name_key(f.name));
  }
  // Asking for "SFX" beside an existing "SFX" gives a name such as "SFX (1)", which is why the
  // reply has to return the final name.
  const std::string final_name = infra::database::unique_name(siblings, *name);
  // Chosen before the insert so that created_id can recognise this folder among the records of the
  // run.
  const std::string uuid = domain::collections::new_node_uuid();
  std::vector<mut::TreeStep> steps;
  steps.push_back(mut::node_create_step(*states->db, "collection_folder", uuid, final_name, parent_uuid, std::nullopt));
  auto ran = mut::run_tree_change_journaled(*states->db, *states->history, std::move(steps), kCreateFailed);
  if (!ran) return unexpected(to_mcp_error(ran.error()));
  // The id comes from the insert's own record: a committed change answers success.
  auto id = created_id(*ran, uuid);
  if (!id) return unexpected(mcp::McpError{mcp::kInternalError, "created folder has no uuid", std::nullopt});
  // Without this the folder would exist, but later calls would refuse its id as not created in
  // this session. It records the stored name, not the cleaned one shown below.
  states->own->register_own_folder(*id, uuid, final_name);
  collections_changed(app);

  const std::string shown = domain::organize::sanitize_display_name(final_name);
  json::Json reply = json::Json::object();
  reply["folder_id"] = *id;
  reply["name"] = shown;
  // An explicit null tells the assistant that the folder is at the root.
  reply["parent_folder_id"] = args.parent_folder_id ? json::Json(*args.parent_folder_id) : json::Json(nullptr);
  return mcp::BodyReply{std::move(reply), "folder=" + std::to_string(*id) + " name=\"" + shown +
                                              "\" parent=" + debug_optional(args.parent_folder_id)};
}

// The ownership checks apply when a folder is named. Without one the root level is sorted, which
// can also hold the user's own nodes, and the reply therefore gives no names.
mcp::BodyOutcome collection_sort_children_body(const shell::AppHandle& app, const CollectionSortChildrenArgs& args) {
  auto states = collection_states(app);
  ORVANE_TRY(states);
  if (args.folder_id && !states->own->is_own_folder(*args.folder_id)) {
    return unexpected(refuse_unrecorded_node(
        *states->db, NodeWord::Folder, *args.folder_id,
        "folder was not created by MCP in this app session; pass an MCP-created folder id or omit it to sort the "
        "collection root"));
  }
  std::optional<std::string> parent_uuid;
  if (args.folder_id) {
    auto folder = verify_own_node(*states->db, *states->own, OwnKind::Folder, *args.folder_id);
    ORVANE_TRY(folder);
    parent_uuid = std::move(*folder);
  }
  // The step plans the order inside the journal and records nothing for a
  // level already in order, so the previous undo step stays.
  std::vector<mut::TreeStep> steps;
  steps.push_back(mut::children_order_step(*states->db, "collection", parent_uuid));
  auto ran = mut::run_tree_change_journaled(*states->db, *states->history, std::move(steps), kSortFailed);
  if (!ran) return unexpected(to_mcp_error(ran.error()));
  // Sent after each successful run, even when the level was already in order and nothing was
  // recorded.
  collections_changed(app);
  return ok_reply("folder=" + debug_optional(args.folder_id) + " children sorted by name");
}

}  // namespace orvane::mcp_tools
