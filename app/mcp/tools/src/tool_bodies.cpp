#include "mcp_tools/tool_bodies.h"

#include "op_index_first_use.h"
#include "tool_groups.h"

namespace orvane::mcp_tools {

std::shared_ptr<const mcp::Catalog> catalog_with_tool_bodies(const shell::AppHandle& app) {
  // The server's own tools, then every group's registrations.
  auto catalog = std::make_shared<mcp::Catalog>(mcp::tool_catalog());
  add_search_tools(*catalog, app);
  add_tree_tools(*catalog, app);
  add_tag_edit_tools(*catalog, app);
  add_collection_tools(*catalog, app);
  add_batch_smart_tools(*catalog, app);
  mcp::close_changing_tools(*catalog);
  // Whatever a tool resolves, the numbers are there, as the window would show them.
  for (auto& [name, tool] : *catalog) {
    tool.route = [app, route = std::move(tool.route)](mcp::McpHandler& handler, const json::Json* arguments) {
      number_op_index_on_first_use(app);
      return route(handler, arguments);
    };
  }
  return catalog;
}

}  // namespace orvane::mcp_tools
