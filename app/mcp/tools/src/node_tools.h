#pragma once
// The node tools: nodes of the user's trees addressed by the numbers the
// window shows, and the collections and folders the assistant made by id.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/strict_json.h"
#include "arg_table.h"
#include "mcp/catalog.h"
#include "mcp/tool_args.h"
#include "mcp/tool_frame.h"
#include "shell/app_handle.h"

namespace orvane::mcp_tools {

struct NodeDeleteArgs {
  std::string tree;
  std::string index;
  std::optional<std::string> confirm_token;
};
struct NodeRenameArgs {
  std::string tree;
  std::string index;
  std::string new_name;
};
struct NodeReorderArgs {
  std::string tree;
  std::string index;
  std::optional<std::string> new_parent_index;
  std::optional<std::uint32_t> position;  // 1-based; none: after the last
};
struct WatchSetArgs {
  std::string index;
  bool enabled = false;
};
struct LibraryFolderCreateArgs {
  std::string name;
  std::optional<std::string> parent_index;
};
struct CollectionDeleteArgs {
  std::uint32_t id = 0;
  std::optional<std::string> kind;
  std::optional<std::string> confirm_token;
};


mcp::BodyOutcome node_delete_body(const shell::AppHandle& app, const NodeDeleteArgs& args);
mcp::BodyOutcome node_rename_body(const shell::AppHandle& app, const NodeRenameArgs& args);
mcp::BodyOutcome node_reorder_body(const shell::AppHandle& app, const NodeReorderArgs& args);
mcp::BodyOutcome watch_set_body(const shell::AppHandle& app, const WatchSetArgs& args);
mcp::BodyOutcome library_folder_create_body(const shell::AppHandle& app, const LibraryFolderCreateArgs& args);
mcp::BodyOutcome collection_delete_body(const shell::AppHandle& app, const CollectionDeleteArgs& args);

extern const std::string_view kNodeDeleteDescription;
extern const std::string_view kCollectionDeleteDescription;
// Each tool's arguments, from which its schema and its decoder are made.
const ArgTable<NodeRenameArgs>& node_rename_args();
const ArgTable<NodeReorderArgs>& node_reorder_args();
const ArgTable<LibraryFolderCreateArgs>& library_folder_create_args();
const ArgTable<WatchSetArgs>& watch_set_args();
const ArgTable<NodeDeleteArgs>& node_delete_args();
const ArgTable<CollectionDeleteArgs>& collection_delete_args();

// The delete preview of numbered user tags (1-200 numbers of the tag tree).
mcp::BodyOutcome tag_delete_preview_body(const shell::AppHandle& app, const std::vector<std::string>& numbers);

// Binds the node tools; part of the tag editing group.
void add_node_tools(mcp::Catalog& catalog, const shell::AppHandle& app);

}  // namespace orvane::mcp_tools
