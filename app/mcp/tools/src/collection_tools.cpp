// The collection tools registered with their bodies: name, class,
// description, argument table and route of each in one place.
#include "collection_schemas.h"
#include "collection_stats.h"
#include "collection_tools_bodies.h"
#include "mcp/tool_routes.h"
#include "target_files.h"
#include "tool_groups.h"
#include "tree_support_args.h"
#include "tree_support_organize_host.h"
#include "tree_support_refs.h"

namespace orvane::mcp_tools {

namespace {

// Fills the tool catalogue with one entry per collection tool, pairing the published argument
// schema with a route that decodes the arguments and calls the tool's body. Most tools go through
// this helper, which marks them as changing and passes the body only the decoded arguments. Stats
// and filter are entered separately: stats must refuse some calls before the tool frame starts,
// and filter's body also needs the handler. One ArgTable gives both the schema and the decoder, so
// what is published and what is read stay in step. Entries are stored under their name, and a
// later one with the same name replaces the earlier.
template <typename Args>
void bind_collection_tool(mcp::Catalog& catalog, const std::string& name, const std::string& description,
                          const ArgTable<Args>& args, std::function<mcp::BodyOutcome(const Args&)> body) {
  constexpr mcp::ToolClass cls = mcp::ToolClass::Changing;
  catalog.insert_or_assign(name, mcp::CatalogTool{name, description, args.schema(), cls,
                                                  mcp::decoding_route<Args>(name, cls, args.decoder(),
                                                                            [body](mcp::McpHandler&, const Args& a) {
                                                                              return body(a);
                                                                            })});
}

}  // namespace

void add_collection_tools(mcp::Catalog& catalog, const shell::AppHandle& app) {
  // The routes are kept in the catalogue and run after this function has returned, so each lambda
  // holds its own copy of `app`. Capturing the reference parameter by reference could leave it
  // dangling.
  bind_collection_tool<CollectionRenameArgs>(
      catalog, "orvane_collection_rename", kCollectionRenameDescription, collection_rename_args(), [app](const CollectionRenameArgs& a) { return collection_rename_body(app, a); });
  bind_collection_tool<CollectionMoveArgs>(
      catalog, "orvane_collection_move", kCollectionMoveDescription, collection_move_args(),
      [app](const CollectionMoveArgs& a) { return collection_move_body(app, a); });
  bind_collection_tool<CollectionCreateFolderArgs>(
      catalog, "orvane_collection_create_folder", kCollectionCreateFolderDescription,
      collection_create_folder_args(),
      [app](const CollectionCreateFolderArgs& a) { return collection_create_folder_body(app, a); });
  bind_collection_tool<CollectionSortChildrenArgs>(
      catalog, "orvane_collection_sort_children", kCollectionSortChildrenDescription,
      collection_sort_children_args(),
      [app](const CollectionSortChildrenArgs& a) { return collection_sort_children_body(app, a); });
  bind_collection_tool<CollectionAddItemsArgs>(
      catalog, "orvane_collection_add_items", kCollectionAddItemsDescription, collection_add_items_args(), [app](const CollectionAddItemsArgs& a) { return collection_add_items_body(app, a); });
  bind_collection_tool<CollectionRemoveItemsArgs>(
      catalog, "orvane_collection_remove_items", kCollectionRemoveItemsDescription, collection_remove_items_args(),
      [app](const CollectionRemoveItemsArgs& a) { return collection_remove_items_body(app, a); });
  bind_collection_tool<CollectionReorderArgs>(
      catalog, "orvane_collection_reorder", kCollectionReorderDescription, collection_reorder_args(), [app](const CollectionReorderArgs& a) { return collection_reorder_body(app, a); });
  // With the operation index off, numbers are refused before the frame: no
  // activity entry. A system collection does not need the index.
  {
    const std::string name = "orvane_collection_stats";
    constexpr mcp::ToolClass cls = mcp::ToolClass::Reading;
    mcp::CatalogTool tool{name, std::string(kCollectionStatsDescription), collection_stats_args().schema(), cls, {}};
    // Written out by hand because a check has to sit between decoding and the frame. It captures
    // `name` by value, as the local one ends with this block.
    tool.route = [app, name](mcp::McpHandler& handler, const json::Json* arguments) -> mcp::ToolOutcome {
      mcp::ArgReader reader(arguments);
      // The overall shape of the arguments is checked before any field is decoded, so wrongly
      // shaped arguments are reported as such and not as a field error.
      if (reader.shape_error()) return unexpected(decode_failure(*reader.shape_error()));
      auto decoded = collection_stats_args().decode(reader);
      if (!decoded) return unexpected(decode_failure(decoded.error()));
      // Refers into `decoded`, which stays alive until the route returns, so the frame's lambda
      // can use it by reference.
      const CollectionStatsArgs& args = *decoded;
      // With the index off, a call naming a system collection goes on, while one without it is
      // refused here, whatever else it carries.
      if (!args.system_collection && !op_index_usable(app))
        return unexpected(mcp::invalid_params(std::string(kOpIndexDisabledText)));
      // Both early refusals and decode failures return before this point, so only calls that pass
      // them run in the frame. `cls` is the same constant the catalogue entry carries, which keeps
      // the two from disagreeing.
      return mcp::run_in_frame(handler.deps(), name, cls, [&] { return collection_stats_body(app, args); },
                             mcp::ErrorDetail::Tabbed);
    };
    catalog.insert_or_assign(name, std::move(tool));
  }
  // The filter's reply for a system collection carries the rules reminder of the connection.
  {
    const std::string name = "orvane_collection_filter";
    constexpr mcp::ToolClass cls = mcp::ToolClass::Changing;
    catalog.insert_or_assign(
        name, mcp::CatalogTool{name, std::string(kCollectionFilterDescription), collection_filter_args().schema(), cls,
                               mcp::decoding_route<CollectionFilterArgs>(
                                   name, cls, collection_filter_args().decoder(),
                                   [app](mcp::McpHandler& h, const CollectionFilterArgs& a) {
                                     // Passes the handler on, which bind_collection_tool would
                                     // have dropped; that is why this tool is bound directly.
                                     return collection_filter_body(app, h, a);
                                   })});
  }
}

}  // namespace orvane::mcp_tools
