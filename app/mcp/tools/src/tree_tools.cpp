// The tree tools' bodies bound into the catalog: each replaces the route of
// its entry, whose name, class, description and schema stay the catalog's.
#include "domain_organize/organize_schema.h"
#include "mcp/tool_routes.h"
#include "tool_groups.h"
#include "tree_support_organize_host.h"
#include "tree_support_refs.h"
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

// The organize engine's argument schema as the catalog writes schemas: the
// 2020-12 dialect, nested records under "$defs", keys in byte order.
std::shared_ptr<const json::Json> organize_input_schema() {
  std::string text = domain::organize::organize_args_schema().dump();
  for (std::size_t at = 0; (at = text.find("\"#/definitions/", at)) != std::string::npos;)
    text.replace(at, 15, "\"#/$defs/");
  json::Json schema = json::Json::parse(text);
  schema["$defs"] = schema["definitions"];
  schema.erase("definitions");
  schema["$schema"] = "https://json-schema.org/draft/2020-12/schema";
  schema["title"] = "OrganizeArgs";
  return std::make_shared<const json::Json>(mcp::with_sorted_keys(schema));
}

Result<DeletePreviewArgs, mcp::McpError> decode_delete_preview(const json::Json* arguments) {
  mcp::ArgReader reader(arguments);
  if (reader.shape_error()) return unexpected(decode_failure(*reader.shape_error()));
  DeletePreviewArgs args;
  auto indexes = optional_text_list(arguments, "indexes");
  if (!indexes) return unexpected(decode_failure(indexes.error()));
  auto collections = optional_u32_list(arguments, "collection_ids");
  if (!collections) return unexpected(decode_failure(collections.error()));
  auto folders = optional_u32_list(arguments, "folder_ids");
  if (!folders) return unexpected(decode_failure(folders.error()));
  auto tags = optional_text_list(arguments, "tag_indexes");
  if (!tags) return unexpected(decode_failure(tags.error()));
  args.tag_indexes = tags->value_or(std::vector<std::string>{});
  args.indexes = indexes->value_or(std::vector<std::string>{});
  args.collection_ids = collections->value_or(std::vector<std::uint32_t>{});
  args.folder_ids = folders->value_or(std::vector<std::uint32_t>{});
  return args;
}

}  // namespace

void add_tree_tools(mcp::Catalog& catalog, const shell::AppHandle& app) {
  for (const auto& entry : {std::pair{"orvane_undo", UndoDirection::Undo}, std::pair{"orvane_redo", UndoDirection::Redo}}) {
    const UndoDirection direction = entry.second;  // named: clang 14 cannot capture a binding
    bind_body(catalog, entry.first, [&app, direction](std::string tool, mcp::ToolClass cls) {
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
  // The engine holds the write gate for its whole call and takes it itself,
  // so the frame around it counts the change, refuses during shutdown and
  // records the call, but leaves the gate alone.
  bind_body(catalog, "orvane_collection_delete_preview",
            [&app](std::string tool, mcp::ToolClass cls) -> mcp::ToolRoute {
              return [app, tool, cls](mcp::McpHandler& handler,
                                      const json::Json* arguments) -> mcp::ToolOutcome {
                auto args = decode_delete_preview(arguments);
                if (!args) return unexpected(args.error());
                return mcp::run_in_frame(handler.deps(), tool, cls,
                                         [&] { return delete_preview_body(app, *args); });
              };
            });
  bind_body(catalog, "orvane_collection_list_own", [&app](std::string tool, mcp::ToolClass cls) {
    return mcp::plain_route(std::move(tool), cls,
                            [app](mcp::McpHandler&) { return collection_list_own_body(app); });
  });
  bind_body(catalog, "orvane_tag_list_own", [&app](std::string tool, mcp::ToolClass cls) {
    return mcp::plain_route(std::move(tool), cls,
                            [app](mcp::McpHandler&) { return tag_list_own_body(app); });
  });
  // With the operation index off the refusal comes before the frame.
  bind_body(catalog, "orvane_smart_query_get",
            [&app](std::string tool, mcp::ToolClass cls) -> mcp::ToolRoute {
              return [app, tool, cls](mcp::McpHandler& handler,
                                      const json::Json* arguments) -> mcp::ToolOutcome {
                mcp::ArgReader reader(arguments);
                if (reader.shape_error()) return unexpected(decode_failure(*reader.shape_error()));
                auto index = reader.text("index");
                if (!index) return unexpected(decode_failure(index.error()));
                if (!op_index_usable(app))
                  return unexpected(mcp::invalid_params(std::string(kOpIndexDisabledText)));
                SmartQueryGetArgs args{std::move(*index)};
                return mcp::run_in_frame(handler.deps(), tool, cls,
                                         [&] { return smart_query_get_body(app, args); });
              };
            });
  if (auto it = catalog.find("orvane_collection_organize"); it != catalog.end())
    it->second.input_schema = organize_input_schema();
  bind_body(catalog, "orvane_collection_organize",
            [&app](std::string tool, mcp::ToolClass cls) -> mcp::ToolRoute {
              return [app, tool, cls](mcp::McpHandler& handler,
                                      const json::Json* arguments) -> mcp::ToolOutcome {
                mcp::ArgReader reader(arguments);
                if (reader.shape_error()) return unexpected(decode_failure(*reader.shape_error()));
                const json::Json given =
                    arguments && !arguments->is_null() ? *arguments : json::Json::object();
                auto args = domain::organize::parse_organize_args(given.dump());
                if (!args) return unexpected(decode_failure(args.error()));
                mcp::McpDeps ungated = handler.deps();
                ungated.gate.reset();
                return mcp::run_in_frame(ungated, tool, cls,
                                         [&] { return organize_body(app, handler.deps(), *args); });
              };
            });
}

}  // namespace orvane::mcp_tools
