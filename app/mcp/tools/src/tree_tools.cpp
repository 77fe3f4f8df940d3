// The tree tools registered with their bodies: name, class, description,
// schema and route of each in one place.
#include "condition_rows.h"
#include "domain_organize/organize_schema.h"
#include "mcp/tool_routes.h"
#include "tool_groups.h"
#include "tree_catalog.h"
#include "tree_support_organize_host.h"
#include "tree_support_refs.h"
#include "tree_support_snapshot.h"
#include "tree_tools_bodies.h"

namespace orvane::mcp_tools {
namespace {

// The organize arguments with every null key of the record and of each op
// left out: an argument given as null is one not given, here as in every
// other tool, before the engine's own decoder reads them.
json::Json without_nulls(const json::Json* arguments) {
  json::Json given = arguments && arguments->is_object() ? *arguments : json::Json::object();
  auto drop_nulls = [](json::Json& record) {
    for (auto it = record.begin(); it != record.end();) it = it->is_null() ? record.erase(it) : std::next(it);
  };
  drop_nulls(given);
  if (auto ops = given.find("ops"); ops != given.end() && ops->is_array())
    for (auto& op : *ops)
      if (op.is_object()) drop_nulls(op);
  return given;
}

using domain::mutation::UndoDirection;

// The registered class also decides the frame, so a body never runs gated
// differently from what tools/list and the window were told.
void register_tool(mcp::Catalog& catalog, std::string name, mcp::ToolClass cls, std::string_view description,
                   std::shared_ptr<const json::Json> schema,
                   const std::function<mcp::ToolRoute(std::string name, mcp::ToolClass cls)>& make) {
  mcp::CatalogTool tool{name, std::string(description), std::move(schema), cls, make(name, cls)};
  catalog.insert_or_assign(std::move(name), std::move(tool));
}

// The table's reading, its refusals as the tree tools word them.
template <typename Args>
Result<Args, mcp::McpError> decode_with(const ArgTable<Args>& table, const json::Json* arguments) {
  mcp::ArgReader reader(arguments);
  if (reader.shape_error()) return unexpected(decode_failure(*reader.shape_error()));
  auto args = table.decode(reader);
  if (!args) return unexpected(decode_failure(args.error()));
  return std::move(*args);
}

}  // namespace

// The tree, delete-preview, smart-rule and organize tools write a failed
// call's activity detail with a leading tab (mcp::ErrorDetail::Tabbed), as the
// statistics tool does.
void add_tree_tools(mcp::Catalog& catalog, const shell::AppHandle& app) {
  struct UndoEntry {
    const char* name;
    std::string_view description;
    UndoDirection direction;
  };
  for (const UndoEntry& entry : {UndoEntry{"orvane_undo", kUndoDescription, UndoDirection::Undo},
                                 UndoEntry{"orvane_redo", kRedoDescription, UndoDirection::Redo}}) {
    const UndoDirection direction = entry.direction;
    register_tool(catalog, entry.name, mcp::ToolClass::Changing, entry.description, mcp::shared_empty_schema(),
                  [&app, direction](std::string tool, mcp::ToolClass cls) {
      return mcp::plain_route(std::move(tool), cls, [app, direction](mcp::McpHandler&) {
        return undo_redo_body(app, direction);
      });
    });
  }
  // The disclosure refusal comes before the frame: it leaves no activity entry.
  // Its schema is closed as a changing tool's is: a reply in parts names keys
  // for the next call, and one sent back under the wrong name, ignored, would
  // answer the first part again for ever.
  register_tool(catalog, "orvane_collection_tree", mcp::ToolClass::Reading, kCollectionTreeDescription,
            mcp::closed_schema(*collection_tree_args().schema()),
            [&app](std::string tool, mcp::ToolClass cls) -> mcp::ToolRoute {
              return [app, tool, cls](mcp::McpHandler& handler,
                                      const json::Json* arguments) -> mcp::ToolOutcome {
                auto args = decode_with(collection_tree_args(), arguments);
                ORVANE_TRY(args);
                if (!collection_tree_disclosed(app))
                  return unexpected(mcp::invalid_params(std::string(kCollectionTreeNotDisclosed)));
                return mcp::run_in_frame(handler.deps(), tool, cls,
                                         [&] { return collection_tree_body(app, *args); }, mcp::ErrorDetail::Tabbed);
              };
            });
  // The engine holds the write gate for its whole call and takes it itself,
  // so the frame around it counts the change, refuses during shutdown and
  // records the call, but leaves the gate alone.
  register_tool(catalog, "orvane_collection_delete_preview", mcp::ToolClass::Reading, kDeletePreviewDescription,
            delete_preview_args().schema(),
            [&app](std::string tool, mcp::ToolClass cls) -> mcp::ToolRoute {
              return [app, tool, cls](mcp::McpHandler& handler,
                                      const json::Json* arguments) -> mcp::ToolOutcome {
                auto args = decode_with(delete_preview_args(), arguments);
                ORVANE_TRY(args);
                return mcp::run_in_frame(handler.deps(), tool, cls,
                                         [&] { return delete_preview_body(app, *args); }, mcp::ErrorDetail::Tabbed);
              };
            });
  register_tool(catalog, "orvane_collection_list_own", mcp::ToolClass::Reading, kCollectionListOwnDescription,
                mcp::shared_empty_schema(), [&app](std::string tool, mcp::ToolClass cls) {
    return mcp::plain_route(std::move(tool), cls,
                            [app](mcp::McpHandler&) { return collection_list_own_body(app); });
  });
  register_tool(catalog, "orvane_tag_list_own", mcp::ToolClass::Reading, kTagListOwnDescription,
                mcp::shared_empty_schema(), [&app](std::string tool, mcp::ToolClass cls) {
    return mcp::plain_route(std::move(tool), cls,
                            [app](mcp::McpHandler&) { return tag_list_own_body(app); });
  });
  // With the operation index off the refusal comes before the frame.
  register_tool(catalog, "orvane_smart_query_get", mcp::ToolClass::Reading, kSmartQueryGetDescription,
            smart_query_get_args().schema(),
            [&app](std::string tool, mcp::ToolClass cls) -> mcp::ToolRoute {
              return [app, tool, cls](mcp::McpHandler& handler,
                                      const json::Json* arguments) -> mcp::ToolOutcome {
                auto args = decode_with(smart_query_get_args(), arguments);
                ORVANE_TRY(args);
                if (!op_index_usable(app))
                  return unexpected(mcp::invalid_params(std::string(kOpIndexDisabledText)));
                return mcp::run_in_frame(handler.deps(), tool, cls,
                                         [&] { return smart_query_get_body(app, *args); }, mcp::ErrorDetail::Tabbed);
              };
            });
  register_tool(catalog, "orvane_collection_organize", mcp::ToolClass::Changing, kOrganizeDescription,
            organize_input_schema(),
            [&app](std::string tool, mcp::ToolClass cls) -> mcp::ToolRoute {
              return [app, tool, cls](mcp::McpHandler& handler,
                                      const json::Json* arguments) -> mcp::ToolOutcome {
                mcp::ArgReader reader(arguments);
                if (reader.shape_error()) return unexpected(decode_failure(*reader.shape_error()));
                const json::Json given = without_nulls(arguments);
                auto args = domain::organize::parse_organize_args(given.dump());
                if (!args) return unexpected(decode_failure(args.error()));
                for (const auto& op : args->ops)
                  if (op.conditions)
                    if (auto rows = check_condition_rows(*op.conditions); !rows) return unexpected(decode_failure(rows.error()));
                mcp::McpDeps ungated = handler.deps();
                ungated.gate.reset();
                return mcp::run_in_frame(ungated, tool, cls,
                                         [&] { return organize_body(app, handler.deps(), *args); }, mcp::ErrorDetail::Tabbed);
              };
            });
}

}  // namespace orvane::mcp_tools
