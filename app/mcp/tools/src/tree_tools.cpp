// The tree tools' bodies bound into the catalog: each replaces the route of
// its entry, whose name, class, description and schema stay the catalog's.
#include "mcp/tool_routes.h"
#include "tool_groups.h"
#include "tree_support_snapshot.h"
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

Result<CollectionTreeArgs, mcp::McpError> decode_collection_tree(const json::Json* arguments) {
  mcp::ArgReader reader(arguments);
  if (reader.shape_error()) return unexpected(decode_failure(*reader.shape_error()));
  CollectionTreeArgs args;
  auto scope = reader.optional_text("scope_index");
  if (!scope) return unexpected(decode_failure(scope.error()));
  args.scope_index = std::move(*scope);
  auto counts = bool_with_default(arguments, "include_counts", false);
  if (!counts) return unexpected(decode_failure(counts.error()));
  args.include_counts = *counts;
  return args;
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
  // The disclosure refusal comes before the frame: it leaves no activity entry.
  bind_body(catalog, "orvane_collection_tree",
            [&app](std::string tool, mcp::ToolClass cls) -> mcp::ToolRoute {
              return [app, tool, cls](mcp::McpHandler& handler,
                                      const json::Json* arguments) -> mcp::ToolOutcome {
                auto args = decode_collection_tree(arguments);
                if (!args) return unexpected(args.error());
                if (!collection_tree_disclosed(app))
                  return unexpected(mcp::invalid_params(std::string(kCollectionTreeNotDisclosed)));
                return mcp::run_in_frame(handler.deps(), tool, cls,
                                         [&] { return collection_tree_body(app, *args); });
              };
            });
}

}  // namespace orvane::mcp_tools
