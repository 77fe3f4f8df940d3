#pragma once
// What the node tools share: the tree a call names, a number resolved in it
// to the node's kind, table row and uuid, and the deletion confirm tokens.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "domain_change_events/data_changed.h"
#include "domain_change_events/op_index.h"
#include "domain_organize/confirm_tokens.h"
#include "mcp/tool_frame.h"
#include "shell/app_handle.h"

namespace orvane::mcp_tools {

// A-Z folded to a-z; every other character as it is.
std::string ascii_lower(std::string_view text);

// " Tag " and "TAG" name the tag tree; anything else is -32602
// "op-index-invalid-tree" with the text as sent.
Result<domain::change_events::OpIndexTree, mcp::McpError> node_tree(std::string_view raw);

// A number of `tree` to its node; a failure is -32602 with the text as sent.
Result<domain::change_events::OpIndexTarget, mcp::McpError> resolve_node_number(
    const shell::AppHandle& app, infra::database::Db& db, domain::change_events::OpIndexTree tree,
    const std::string& number);

// The journal's label of a numbered node ("tag", "library", "collection",
// "organizing_folder", "collection_folder"); none for a library subfolder.
std::optional<std::string_view> node_kind_label(domain::change_events::OpIndexTarget::Kind kind);

// The `data-changed` domain of a tree.
domain::change_events::DataDomain tree_domain(domain::change_events::OpIndexTree tree);

// The row id of the node of `label` with this uuid, or none when it is gone.
Result<std::optional<std::uint32_t>, infra::database::DbError> node_row_id(infra::database::Db& db,
                                                                          std::string_view label,
                                                                          const std::string& uuid);

struct NodeRow {
  std::uint32_t id = 0;
  std::string name;
};
// The row of the node of `label` with this uuid, or none when it is gone.
Result<std::optional<NodeRow>, infra::database::DbError> node_row(infra::database::Db& db, std::string_view label,
                                                                 const std::string& uuid);

// A numbered node that a rename or a move can change: its target, journal
// label and row. Library subfolders are folders on disk and are refused; a
// node gone since it was numbered is kNodeGone; a failed read is internal
// under `failed`.
struct EditableNode {
  domain::change_events::OpIndexTarget target;
  std::string_view kind;
  NodeRow row;
};
Result<EditableNode, mcp::McpError> editable_node(const shell::AppHandle& app, infra::database::Db& db,
                                                  domain::change_events::OpIndexTree tree, const std::string& number,
                                                  std::string_view failed);

// Spends a confirm token for exactly `targets`. Refusals: the missing-token
// text (`missing`) for an absent or blank token, the mismatch text otherwise.
Result<void, mcp::McpError> spend_confirm_token(const shell::AppHandle& app,
                                                const std::optional<std::string>& token,
                                                std::vector<domain::organize::TokenTarget> targets,
                                                std::string_view missing);

extern const std::string_view kConfirmTokenMissing;
extern const std::string_view kConfirmTokenMismatch;
extern const std::string_view kNodeGone;

}  // namespace orvane::mcp_tools
