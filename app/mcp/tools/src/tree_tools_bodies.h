#pragma once
// The bodies of the tree tools, each bound to the program's state through the
// application handle and run inside the tool frame by its route.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain_mutation/inverse.h"
#include "domain_organize/organize_args.h"
#include "mcp/deps.h"
#include "mcp/tool_frame.h"
#include "shell/app_handle.h"
#include "tree_support_args.h"

namespace orvane::mcp_tools {

mcp::BodyOutcome undo_redo_body(const shell::AppHandle& app,
                                domain::mutation::UndoDirection direction);

struct CollectionTreeArgs {
  std::optional<std::string> scope_index;
  bool include_counts = false;
  std::optional<std::string> after_index;  // a later part of a tree too large for one reply
  std::optional<std::string> tree_revision;  // the tree that part was cut from
};
extern const std::string_view kCollectionTreeNotDisclosed;
inline constexpr std::string_view kTreeRevisionMissing =
    "collection-tree-revision-missing: after_index continues a part of the collection tree, so "
    "pass with it the tree_revision that part carried; or call again without after_index for the "
    "tree from its beginning.";
mcp::BodyOutcome collection_tree_body(const shell::AppHandle& app, const CollectionTreeArgs& args);

struct DeletePreviewArgs {
  std::vector<std::string> indexes;
  std::vector<std::uint32_t> collection_ids;
  std::vector<std::uint32_t> folder_ids;
  std::vector<std::string> tag_indexes;  // numbers of the tag tree, previewed on their own
};
// The target-count refusals, which come before anything is read.
Result<void, mcp::McpError> check_delete_preview_counts(const DeletePreviewArgs& args);
mcp::BodyOutcome delete_preview_body(const shell::AppHandle& app, const DeletePreviewArgs& args);

struct SmartQueryGetArgs {
  std::string index;
};
mcp::BodyOutcome smart_query_get_body(const shell::AppHandle& app, const SmartQueryGetArgs& args);

mcp::BodyOutcome collection_list_own_body(const shell::AppHandle& app);
mcp::BodyOutcome tag_list_own_body(const shell::AppHandle& app);

// The engine takes the write gate itself: its route runs the frame ungated.
mcp::BodyOutcome organize_body(const shell::AppHandle& app, const mcp::McpDeps& deps,
                               const domain::organize::OrganizeArgs& args);

}  // namespace orvane::mcp_tools
