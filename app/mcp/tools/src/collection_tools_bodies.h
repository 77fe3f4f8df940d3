#pragma once
// The collection tools' argument records and bodies, each bound to the
// program's state through the application handle and run in the tool frame
// by its route.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mcp/handler.h"
#include "mcp/tool_args.h"
#include "mcp/tool_frame.h"
#include "mcp_support/selection_order.h"
#include "shell/app_handle.h"

namespace orvane::mcp_tools {

struct CollectionRenameArgs {
  std::uint32_t id = 0;
  std::string new_name;
  std::optional<std::string> kind;
};
struct CollectionMoveArgs {
  std::uint32_t id = 0;
  std::optional<std::uint32_t> new_parent_folder_id;
  std::optional<std::string> kind;
  std::optional<std::uint32_t> position;
};
struct CollectionCreateFolderArgs {
  std::string name;
  std::optional<std::uint32_t> parent_folder_id;
};
struct CollectionSortChildrenArgs {
  std::optional<std::uint32_t> folder_id;
};
struct CollectionAddItemsArgs {
  std::optional<std::uint32_t> collection_id;
  std::optional<std::string> collection_index;
  std::string result_handle;
  mcp_support::Selection selection;
};
struct CollectionRemoveItemsArgs {
  std::optional<std::uint32_t> collection_id;
  std::optional<std::string> collection_index;
  std::vector<std::uint32_t> positions;
};
struct CollectionReorderArgs {
  std::optional<std::uint32_t> collection_id;
  std::optional<std::string> system_collection;
  std::vector<std::uint32_t> from_positions;
  std::optional<std::uint32_t> before_position;
};

struct CollectionFilterArgs {
  std::optional<std::uint32_t> collection_id;
  std::optional<std::string> system_collection;
  std::optional<std::string> action;
  std::vector<std::string> queries;
  std::optional<std::vector<std::string>> ucs_categories;
  std::optional<std::vector<std::string>> formats;
  std::optional<std::vector<std::uint8_t>> channels;
  std::optional<std::vector<std::string>> bit_depths;
  std::optional<std::vector<std::uint32_t>> sample_rates;
  std::optional<bool> has_loop;
  std::optional<double> min_duration_sec;
  std::optional<double> max_duration_sec;
  std::optional<std::uint8_t> min_rating;
  std::optional<std::string> library_scope;
};


mcp::BodyOutcome collection_rename_body(const shell::AppHandle& app, const CollectionRenameArgs& args);
mcp::BodyOutcome collection_move_body(const shell::AppHandle& app, const CollectionMoveArgs& args);
mcp::BodyOutcome collection_create_folder_body(const shell::AppHandle& app, const CollectionCreateFolderArgs& args);
mcp::BodyOutcome collection_sort_children_body(const shell::AppHandle& app, const CollectionSortChildrenArgs& args);
mcp::BodyOutcome collection_add_items_body(const shell::AppHandle& app, const CollectionAddItemsArgs& args);
mcp::BodyOutcome collection_remove_items_body(const shell::AppHandle& app, const CollectionRemoveItemsArgs& args);
mcp::BodyOutcome collection_reorder_body(const shell::AppHandle& app, const CollectionReorderArgs& args);
mcp::BodyOutcome collection_filter_body(const shell::AppHandle& app, mcp::McpHandler& handler,
                                        const CollectionFilterArgs& args);

// The reorder rule: the items at `moved` (0-based, in the order to place
// them) taken out and put in front of the item at `before` (0-based; none or
// a moved item: at the end).
std::vector<std::size_t> reordered_positions(std::size_t count, const std::vector<std::size_t>& moved,
                                             std::optional<std::size_t> before);

}  // namespace orvane::mcp_tools
