#pragma once
// What the collection tools share: the states they need, telling an own
// collection from an own folder, checking that what the assistant made still
// is what it made (and may be edited), and the refusal texts they have in
// common.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "tree_support_state.h"
#include "database/db.h"
#include "domain_mutation/restore_primitives.h"
#include "domain_mutation/undo_history.h"
#include "mcp/tool_frame.h"
#include "mcp_tools/own_registry.h"
#include "own_node_refusal.h"
#include "search_index/state.h"
#include "shell/app_handle.h"

namespace orvane::mcp_tools {

inline constexpr std::string_view kNotOwnId =
    "this id was not created by MCP in this app session; ids address only collections/folders created via "
    "orvane_collect. The user's own collections and folders cannot be addressed by name or id, but they CAN be "
    "read and edited by their operation index number (the number shown next to them in the app) through the "
    "tools that take one, such as orvane_collection_organize or orvane_node_reorder";
inline constexpr std::string_view kOwnNodeGone =
    "this MCP-created collection/folder no longer exists (it may have been deleted in the app UI)";
inline constexpr std::string_view kSmartRuleDriven =
    "smart collections are rule-driven: items cannot be added, removed, reordered, filtered or sorted directly - "
    "update the rules with orvane_smart_update instead";
inline constexpr std::string_view kCollectionLocked =
    "this collection is locked in the app UI; item edits (add/remove/reorder) are rejected until the user unlocks "
    "it (rename/move are still allowed)";
inline constexpr std::string_view kPositionOutOfRange = "position out of range (positions are 1-based display order)";
inline constexpr std::string_view kPositionsDuplicated = "positions must not contain duplicates";

using CollectionStates = TreeToolStates;
// The catalogue and the index are required (their absence is the call's
// internal error); the undo step and the registry are the shared ones.
inline Result<CollectionStates, mcp::McpError> collection_states(const shell::AppHandle& app) {
  return tree_tool_states(app);
}

enum class OwnKind { Collection, Folder };
// The journal's and the tree's label: "collection" or "collection_folder".
std::string_view own_kind_label(OwnKind kind);

// `kind` ("collection", "folder", blank or none: decided by the registry)
// and the registry's two tables to what `id` names. An id no node has now is
// refused as missing, not as another's.
Result<OwnKind, mcp::McpError> resolve_own_kind(infra::database::Db& db, const McpOwnRegistry& own, std::uint32_t id,
                                                const std::optional<std::string>& kind);

// The id is still the node the assistant made: its row carries the recorded
// uuid. A node gone or replaced is forgotten and refused. The uuid on success.
Result<std::string, mcp::McpError> verify_own_node(infra::database::Db& db, McpOwnRegistry& own, OwnKind kind,
                                                   std::uint32_t id);

struct EditableCollection {
  std::uint32_t id = 0;
  std::string uuid;
};
// An own, plain (not smart), existing and unlocked collection.
Result<EditableCollection, mcp::McpError> check_collection_editable(infra::database::Db& db, McpOwnRegistry& own,
                                                                    std::uint32_t id);

// `collection_id` or `collection_index` (exactly one, `both_message` when
// not) to a plain collection the assistant may change: an own collection by
// id, or any plain collection of the tree by its operation-index number.
Result<EditableCollection, mcp::McpError> resolve_item_target(const shell::AppHandle& app,
                                                              const CollectionStates& states,
                                                              const std::optional<std::uint32_t>& collection_id,
                                                              const std::optional<std::string>& collection_index,
                                                              std::string_view both_message);

// The members in display order; a locked collection's read failure is the
// locked refusal.
Result<std::vector<domain::mutation::ItemKey>, mcp::McpError> read_collection_members(infra::database::Db& db,
                                                                                     std::uint32_t list_id);

// 1-based positions into keys of `members`, in the order given.
Result<std::vector<domain::mutation::ItemKey>, mcp::McpError> keys_at_positions(
    const std::vector<domain::mutation::ItemKey>& members, const std::vector<std::uint32_t>& positions);

// True when a value repeats.
bool has_duplicates(const std::vector<std::uint32_t>& values);

// Some(3) or None, as the activity details write optional values.
std::string debug_optional(const std::optional<std::uint32_t>& value);

}  // namespace orvane::mcp_tools
