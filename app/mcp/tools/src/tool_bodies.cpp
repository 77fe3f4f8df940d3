#include "mcp_tools/tool_bodies.h"

#include "tool_groups.h"

namespace orvane::mcp_tools {

std::shared_ptr<const mcp::Catalog> catalog_with_tool_bodies(const shell::AppHandle& app) {
  auto catalog = std::make_shared<mcp::Catalog>(mcp::tool_catalog());
  add_search_tools(*catalog, app);
  add_tree_tools(*catalog, app);
  add_tag_edit_tools(*catalog, app);
  add_collection_tools(*catalog, app);
  add_batch_smart_tools(*catalog, app);
  mcp::close_changing_tools(*catalog);
  return catalog;
}

}  // namespace orvane::mcp_tools
