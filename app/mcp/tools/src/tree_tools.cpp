// The tree tools' bodies bound into the catalog: each replaces the route of
// its entry, whose name, class, description and schema stay the catalog's.
#include "mcp/tool_routes.h"
#include "tool_groups.h"
#include "tree_tools_bodies.h"

namespace orvane::mcp_tools {
namespace {

using domain::mutation::UndoDirection;

// The entry's own class decides the frame, so a body never runs gated
// differently from what tools/list and the window were told.
void bind_body(mcp::Catalog& catalog, std::string_view name,
               const std::function<mcp::ToolRoute(std::string name, mcp::ToolClass cls)>& make) {
  auto it = catalog.find(name);
  if (it == catalog.end()) return;
  it->second.route = make(it->second.name, it->second.cls);
}

}  // namespace

void add_tree_tools(mcp::Catalog& catalog, const shell::AppHandle& app) {
  for (auto [name, direction] : {std::pair{"orvane_undo", UndoDirection::Undo},
                                 std::pair{"orvane_redo", UndoDirection::Redo}}) {
    bind_body(catalog, name, [&app, direction](std::string tool, mcp::ToolClass cls) {
      return mcp::plain_route(std::move(tool), cls, [app, direction](mcp::McpHandler&) {
        return undo_redo_body(app, direction);
      });
    });
  }
}

}  // namespace orvane::mcp_tools
