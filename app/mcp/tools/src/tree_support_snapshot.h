#pragma once
// The collection tree as the assistant's collection tools read it: every
// folder, collection and smart collection in the window's display order, each
// with the number the operation index shows beside it (or none).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "mcp/tool_frame.h"
#include "shell/app_handle.h"

namespace orvane::mcp_tools {

enum class TreeNodeKind { Folder, Collection, Smart };
std::string_view tree_node_kind_name(TreeNodeKind kind);

struct CollectionTreeNode {
  std::string row_key;  // "folder:<id>" or "list:<id>"
  std::string name;
  std::string uuid;
  std::optional<std::uint32_t> parent_folder_id;
  std::uint32_t id = 0;
  std::uint32_t position = 0;  // 1-based among same-kind siblings (collections and smart together)
  bool locked = false;
  TreeNodeKind kind = TreeNodeKind::Collection;
};

struct CollectionTreeSnapshot {
  std::vector<CollectionTreeNode> nodes;
  std::vector<std::optional<std::string>> numbers;  // one per node
  std::uint32_t unnumbered = 0;
};

inline constexpr std::string_view kCollectionIndexUnavailable =
    "collection-index-unavailable: the operation index has not been built in this app session yet, "
    "so no "
    "numbers can be resolved. Ask the user to open the app window once, then retry.";
inline constexpr std::string_view kCollectionReadFailed =
    "collection-read-failed: orvane could not read the collection tree just now. Ask the user to "
    "check the app "
    "window, then retry once.";
inline constexpr std::string_view kCollectionIndexNotFound =
    "collection-index-not-found: that number does not point at any node in the collection tree "
    "right now. Call "
    "orvane_collection_tree again to get the current numbers (a node may have been deleted in the "
    "app), and never "
    "invent a number.";

// Numbers first (the index's lock alone), then the rows (the core lock
// alone). `tool` names the caller in the log.
Result<CollectionTreeSnapshot, mcp::McpError> read_collection_tree_snapshot(
    const shell::AppHandle& app, std::string_view tool);

// The members of one smart collection by its rule now, or the count status
// that stands for them: "references_missing" when its rule names something
// gone, "evaluation_unavailable" when it cannot be evaluated.
Result<std::uint32_t, std::string_view> smart_count_for_read(const shell::AppHandle& app, std::string_view uuid);
// The same, none for either status.
std::optional<std::uint32_t> count_smart_collection_for_read(const shell::AppHandle& app,
                                                             std::string_view uuid);

// Whether the whole tree may be shown by name: the disclosure switch, the
// operation index and the AI integration all on.
bool collection_tree_disclosed(const shell::AppHandle& app);

}  // namespace orvane::mcp_tools
