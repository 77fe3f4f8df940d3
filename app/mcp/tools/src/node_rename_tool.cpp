// orvane_node_rename: a numbered node of the user's trees gets a new name,
// made distinct where the window makes names distinct, as one undo step.
#include "base/logging.h"
#include "base/result.h"
#include "base/unicode.h"
#include "domain_mutation/index_updates.h"
#include "domain_mutation/node_operations.h"
#include "domain_mutation/node_steps.h"
#include "domain_mutation/tag_paths.h"
#include "domain_mutation/tree_change.h"
#include "domain_organize/mcp_error_map.h"
#include "domain_tags/tag_tree.h"
#include "node_support.h"
#include "node_tools.h"
#include "tag_edit_support.h"
#include "tree_support_state.h"

namespace orvane::mcp_tools {

namespace ce = domain::change_events;
namespace mut = domain::mutation;
using infra::database::Connection;
using infra::database::DbError;

namespace {

// Renames a node once the rules of its kind allow it, then brings the in-memory index into line
// for tags and libraries. Collections and both folder kinds get a numbered variant when the name
// is taken, while a library or tag clash is refused. The rebuild lock spans the number lookup, the
// name checks, the write and the index update. The write goes through the journalled tree change,
// and the broadcast follows after the lock is released.
constexpr std::string_view kFailed = "failed to rename";

// The names a collection, collection folder or organizing folder must not
// take; none for the kinds without such a rule.
std::optional<std::string> name_set_query(std::string_view label) {
  // Collections and smart collections share one set of names whatever folder they are in. The
  // node's own uuid is left out, so its present name does not count as a clash.
  if (label == "collection") return "SELECT name FROM lists WHERE kind IN ('collection','smart') AND uuid != ?1";
  if (label == "collection_folder" || label == "organizing_folder") {
    // The table name is one of two literals, so no caller text enters the SQL. The subquery finds
    // the node's own parent, and IS lets top-level folders, whose parent is NULL, match each
    // other.
    const std::string table = label == "collection_folder" ? "list_folders" : "organizing_folders";
    return "SELECT name FROM " + table + " WHERE uuid != ?1 AND (parent_folder_id IS (SELECT parent_folder_id FROM " +
           table + " WHERE uuid = ?1))";
  }
  return std::nullopt;
}

// With "Kit" and "Kit (1)" taken, "Kit" becomes "Kit (2)". The keys must come from name_key, since
// candidates are compared in that form.
std::string distinct_name(const std::string& wanted, const std::vector<std::string>& taken_keys) {
  auto taken = [&](const std::string& name) {
    return std::find(taken_keys.begin(), taken_keys.end(), name_key(name)) != taken_keys.end();
  };
  if (!taken(wanted)) return wanted;
  for (std::uint64_t n = 1;; ++n) {  // k names are passed after at most k + 1 tries
    std::string candidate = wanted + " (" + std::to_string(n) + ")";
    if (!taken(candidate)) return candidate;
  }
}

// Asks for the name the tag tree would give this tag among its siblings; a result that differs
// from the wish means the wish is taken. A tag that no longer exists counts as no clash.
Result<bool, DbError> tag_sibling_has_name(infra::database::Db& db, const std::string& uuid, const std::string& name) {
  return infra::database::db::with_core(db, [&](Connection& c) -> Result<bool, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT id, parent_id FROM tags WHERE uuid = ?1"));
    ORVANE_TRY(stmt.bind(1, std::string_view(uuid)));
    ORVANE_TRY_ASSIGN(bool found, stmt.step());
    if (!found) return false;
    ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
    ORVANE_TRY_ASSIGN(auto parent, stmt.get_opt_i64(1));
    ORVANE_TRY_ASSIGN(auto free_name, domain::tags::unique_tag_sibling_name(c, parent, id, name));
    return free_name != name;
  });
}

// An empty optional means there is no such row, which is distinct from a row that is not locked.
Result<std::optional<bool>, DbError> list_locked(infra::database::Db& db, const std::string& uuid) {
  return infra::database::db::with_core(db, [&](Connection& c) -> Result<std::optional<bool>, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT locked FROM lists WHERE uuid = ?1"));
    ORVANE_TRY(stmt.bind(1, std::string_view(uuid)));
    ORVANE_TRY_ASSIGN(bool found, stmt.step());
    if (!found) return std::optional<bool>();
    ORVANE_TRY_ASSIGN(bool locked, stmt.get_bool(0));
    return std::optional<bool>(locked);
  });
}

}  // namespace

mcp::BodyOutcome node_rename_body(const shell::AppHandle& app, const NodeRenameArgs& args) {
  const std::string label = args.tree + ":" + args.index;
  const std::string wanted = mut::trim_white_space(args.new_name);
  if (wanted.empty()) return unexpected(mcp::invalid_params("new_name must not be empty"));
  auto tree = node_tree(args.tree);
  ORVANE_TRY(tree);
  auto states = tag_edit_states(app);
  ORVANE_TRY(states);
  auto rebuild = hold_rebuild_lock(*states->index, kFailed);
  ORVANE_TRY(rebuild);
  // Resolves the number and reads the row in one go; disk subfolders and vanished nodes are
  // refused in there.
  auto node = editable_node(app, *states->db, *tree, args.index, kFailed);
  ORVANE_TRY(node);
  const std::string_view kind = node->kind;
  const NodeRow& row = node->row;
  const std::string& uuid = node->target.uuid;

  std::string applied = wanted;
  // The label covers smart collections too, so their lock is checked as well.
  if (kind == "collection") {
    auto locked = list_locked(*states->db, uuid);
    // An unreadable lock state stops the rename, since going on could override a lock the user has
    // set.
    if (!locked) {
      logging::record(logging::Level::Warn, "orvane::domain::mutation::node",
                      "変更系: ロック状態の読取に失敗 (安全側でリネームを拒否)", {{"error", locked.error().display()}});
      return unexpected(mcp::McpError{mcp::kInternalError,
                                      "orvane could not check whether this collection is locked, so the rename was "
                                      "rejected instead of guessed. Retry once; if it keeps failing, ask the user to "
                                      "rename it in the app.",
                                      std::nullopt});
    }
    if (locked->value_or(false)) {
      return unexpected(mcp::invalid_params(
          "this collection is locked in the app; renaming a locked collection is rejected. Ask the user to unlock it "
          "in the app first (the lock is their opt-in protection), then retry."));
    }
  }
  // Kinds with a name query end up with a possibly numbered name. The branches below keep the wish
  // as it is or refuse it.
  if (auto query = name_set_query(kind)) {
    auto taken = mut::sibling_name_keys(*states->db, *query, uuid);
    if (!taken) return unexpected(to_mcp_error(taken.error()));
    applied = distinct_name(wanted, *taken);
  } else if (kind == "library") {
    if (mut::library_name_taken(*states->db, wanted, uuid)) {
      return unexpected(mcp::invalid_params_echo("rename-conflict", wanted));
    }
  } else if (kind == "tag") {
    // The tag tree keeps names distinct among siblings: a clash is the caller's to resolve.
    if (wanted.find('/') != std::string::npos) {
      return unexpected(mcp::invalid_params("tag names must not contain \"/\" (it is the path separator)"));
    }
    auto clash = tag_sibling_has_name(*states->db, uuid, wanted);
    if (!clash) return unexpected(mcp::internal_error(kFailed, clash.error().display()));
    if (*clash) return unexpected(mcp::invalid_params_echo("rename-conflict", wanted));
  }

  // An unchanged name writes nothing and adds no undo step, yet the call still replies ok. The
  // comparison is exact, so changing "drums" to "Drums" is written.
  if (applied != row.name) {
    std::vector<mut::TreeStep> steps;
    steps.push_back(mut::node_rename_step(*states->db, std::string(kind), uuid, applied));
    auto renamed = mut::run_tree_change_journaled(*states->db, *states->history, std::move(steps), kFailed);
    if (!renamed) return unexpected(to_mcp_error(renamed.error()));
    // Starts out as success, so kinds that have no index update here pass the check below.
    Result<void, std::string> followed;
    if (kind == "tag") followed = mut::refresh_index_tag_definitions(*states->db, *states->index);
    if (kind == "library") followed = mut::set_library_name_in_index(*states->index, row.id, applied);
    // The name stays written and stays the undo step; the index catches up at its next reload.
    if (!followed) return unexpected(mcp::internal_error(kFailed, followed.error()));
  }
  // The index is up to date by now, so the lock is released before listeners are told.
  rebuild->reset();
  ce::broadcast_data_changed(app, {tree_domain(*tree)});
  json::Json reply = json::Json::object();
  reply["ok"] = true;
  // The caller sees the name actually applied, numbering included, in sanitized form.
  reply["appliedName"] = domain::organize::sanitize_display_name(applied);
  return mcp::BodyReply{std::move(reply), "renamed " + label};
}

}  // namespace orvane::mcp_tools
