// The collection tools' catalog entries: each gets its description, its
// argument schema and its body; the class stays the catalog's.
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

Result<std::uint32_t, std::string> required_u32(const mcp::ArgReader& r, std::string_view name) {
  if (!r.has(name)) return unexpected("missing field `" + std::string(name) + "`");
  auto value = r.optional_u32(name);
  if (!value) return unexpected(value.error());
  if (!*value) return unexpected(std::string("invalid type: null, expected u32"));
  return **value;
}

Result<std::vector<std::uint32_t>, std::string> required_u32_list(const mcp::ArgReader& r, std::string_view name) {
  if (!r.has(name)) return unexpected("missing field `" + std::string(name) + "`");
  auto value = r.optional_u32_list(name);
  if (!value) return unexpected(value.error());
  if (!*value) return unexpected(std::string("invalid type: null, expected a sequence"));
  return std::move(**value);
}

template <typename Args>
void bind_collection_tool(mcp::Catalog& catalog, const std::string& name, const std::string& description,
                          std::shared_ptr<const json::Json> schema,
                          std::function<Result<Args, std::string>(const mcp::ArgReader&)> decode,
                          std::function<mcp::BodyOutcome(const Args&)> body) {
  auto it = catalog.find(name);
  if (it == catalog.end()) return;
  auto& tool = it->second;
  tool.description = description;
  tool.input_schema = std::move(schema);
  tool.route = mcp::decoding_route<Args>(name, tool.cls, std::move(decode),
                                         [body](mcp::McpHandler&, const Args& a) { return body(a); });
}

}  // namespace

#define ORVANE_TRY_FIELD(target, expr) \
  do {                                 \
    auto value_ = (expr);              \
    if (!value_) return unexpected(value_.error()); \
    target = std::move(*value_);       \
  } while (false)

Result<CollectionRenameArgs, std::string> decode_collection_rename(const mcp::ArgReader& r) {
  CollectionRenameArgs a;
  ORVANE_TRY_FIELD(a.id, required_u32(r, "id"));
  ORVANE_TRY_FIELD(a.new_name, r.text("new_name"));
  ORVANE_TRY_FIELD(a.kind, r.optional_text("kind"));
  return a;
}

Result<CollectionMoveArgs, std::string> decode_collection_move(const mcp::ArgReader& r) {
  CollectionMoveArgs a;
  ORVANE_TRY_FIELD(a.id, required_u32(r, "id"));
  ORVANE_TRY_FIELD(a.new_parent_folder_id, r.optional_u32("new_parent_folder_id"));
  ORVANE_TRY_FIELD(a.kind, r.optional_text("kind"));
  ORVANE_TRY_FIELD(a.position, r.optional_u32("position"));
  return a;
}

Result<CollectionCreateFolderArgs, std::string> decode_collection_create_folder(const mcp::ArgReader& r) {
  CollectionCreateFolderArgs a;
  ORVANE_TRY_FIELD(a.name, r.text("name"));
  ORVANE_TRY_FIELD(a.parent_folder_id, r.optional_u32("parent_folder_id"));
  return a;
}

Result<CollectionSortChildrenArgs, std::string> decode_collection_sort_children(const mcp::ArgReader& r) {
  CollectionSortChildrenArgs a;
  ORVANE_TRY_FIELD(a.folder_id, r.optional_u32("folder_id"));
  return a;
}

Result<CollectionAddItemsArgs, std::string> decode_collection_add_items(const mcp::ArgReader& r) {
  CollectionAddItemsArgs a;
  ORVANE_TRY_FIELD(a.collection_id, r.optional_u32("collection_id"));
  ORVANE_TRY_FIELD(a.collection_index, r.optional_text("collection_index"));
  ORVANE_TRY_FIELD(a.result_handle, r.text("result_handle"));
  ORVANE_TRY_FIELD(a.selection, decode_selection(r));
  return a;
}

Result<CollectionRemoveItemsArgs, std::string> decode_collection_remove_items(const mcp::ArgReader& r) {
  CollectionRemoveItemsArgs a;
  ORVANE_TRY_FIELD(a.collection_id, r.optional_u32("collection_id"));
  ORVANE_TRY_FIELD(a.collection_index, r.optional_text("collection_index"));
  ORVANE_TRY_FIELD(a.positions, required_u32_list(r, "positions"));
  return a;
}

Result<CollectionReorderArgs, std::string> decode_collection_reorder(const mcp::ArgReader& r) {
  CollectionReorderArgs a;
  ORVANE_TRY_FIELD(a.collection_id, r.optional_u32("collection_id"));
  ORVANE_TRY_FIELD(a.system_collection, r.optional_text("system_collection"));
  ORVANE_TRY_FIELD(a.from_positions, required_u32_list(r, "from_positions"));
  ORVANE_TRY_FIELD(a.before_position, r.optional_u32("before_position"));
  return a;
}

Result<CollectionFilterArgs, std::string> decode_collection_filter(const mcp::ArgReader& r) {
  CollectionFilterArgs a;
  ORVANE_TRY_FIELD(a.collection_id, r.optional_u32("collection_id"));
  ORVANE_TRY_FIELD(a.system_collection, r.optional_text("system_collection"));
  ORVANE_TRY_FIELD(a.action, r.optional_text("action"));
  std::optional<std::vector<std::string>> queries;
  ORVANE_TRY_FIELD(queries, r.optional_text_list("queries"));
  a.queries = queries.value_or(std::vector<std::string>{});
  ORVANE_TRY_FIELD(a.ucs_categories, r.optional_text_list("ucs_categories"));
  ORVANE_TRY_FIELD(a.formats, r.optional_text_list("formats"));
  ORVANE_TRY_FIELD(a.channels, r.optional_u8_list("channels"));
  ORVANE_TRY_FIELD(a.bit_depths, r.optional_text_list("bit_depths"));
  ORVANE_TRY_FIELD(a.sample_rates, r.optional_u32_list("sample_rates"));
  ORVANE_TRY_FIELD(a.has_loop, r.optional_bool("has_loop"));
  ORVANE_TRY_FIELD(a.min_duration_sec, r.optional_number("min_duration_sec"));
  ORVANE_TRY_FIELD(a.max_duration_sec, r.optional_number("max_duration_sec"));
  ORVANE_TRY_FIELD(a.min_rating, r.optional_u8("min_rating"));
  ORVANE_TRY_FIELD(a.library_scope, r.optional_text("library_scope"));
  return a;
}

#undef ORVANE_TRY_FIELD

void add_collection_tools(mcp::Catalog& catalog, const shell::AppHandle& app) {
  bind_collection_tool<CollectionRenameArgs>(
      catalog, "orvane_collection_rename", kCollectionRenameDescription, collection_rename_schema(),
      decode_collection_rename, [app](const CollectionRenameArgs& a) { return collection_rename_body(app, a); });
  bind_collection_tool<CollectionMoveArgs>(
      catalog, "orvane_collection_move", kCollectionMoveDescription, collection_move_schema(), decode_collection_move,
      [app](const CollectionMoveArgs& a) { return collection_move_body(app, a); });
  bind_collection_tool<CollectionCreateFolderArgs>(
      catalog, "orvane_collection_create_folder", kCollectionCreateFolderDescription,
      collection_create_folder_schema(), decode_collection_create_folder,
      [app](const CollectionCreateFolderArgs& a) { return collection_create_folder_body(app, a); });
  bind_collection_tool<CollectionSortChildrenArgs>(
      catalog, "orvane_collection_sort_children", kCollectionSortChildrenDescription,
      collection_sort_children_schema(), decode_collection_sort_children,
      [app](const CollectionSortChildrenArgs& a) { return collection_sort_children_body(app, a); });
  bind_collection_tool<CollectionAddItemsArgs>(
      catalog, "orvane_collection_add_items", kCollectionAddItemsDescription, collection_add_items_schema(),
      decode_collection_add_items, [app](const CollectionAddItemsArgs& a) { return collection_add_items_body(app, a); });
  bind_collection_tool<CollectionRemoveItemsArgs>(
      catalog, "orvane_collection_remove_items", kCollectionRemoveItemsDescription, collection_remove_items_schema(),
      decode_collection_remove_items,
      [app](const CollectionRemoveItemsArgs& a) { return collection_remove_items_body(app, a); });
  bind_collection_tool<CollectionReorderArgs>(
      catalog, "orvane_collection_reorder", kCollectionReorderDescription, collection_reorder_schema(),
      decode_collection_reorder, [app](const CollectionReorderArgs& a) { return collection_reorder_body(app, a); });
  // With the operation index off, numbers are refused before the frame: no
  // activity entry. A system collection does not need the index.
  if (auto it = catalog.find("orvane_collection_stats"); it != catalog.end()) {
    auto& tool = it->second;
    tool.description = kCollectionStatsDescription;
    tool.input_schema = collection_stats_schema();
    tool.route = [app, name = tool.name, cls = tool.cls](mcp::McpHandler& handler,
                                                         const json::Json* arguments) -> mcp::ToolOutcome {
      mcp::ArgReader reader(arguments);
      if (reader.shape_error()) return unexpected(decode_failure(*reader.shape_error()));
      CollectionStatsArgs args;
      auto indexes = reader.optional_text_list("indexes");
      if (!indexes) return unexpected(decode_failure(indexes.error()));
      auto system = reader.optional_text("system_collection");
      if (!system) return unexpected(decode_failure(system.error()));
      args.indexes = std::move(*indexes);
      args.system_collection = std::move(*system);
      if (!args.system_collection && !op_index_usable(app))
        return unexpected(mcp::invalid_params(std::string(kOpIndexDisabledText)));
      return mcp::run_in_frame(handler.deps(), name, cls, [&] { return collection_stats_body(app, args); });
    };
  }
  // The filter's reply for a system collection carries the rules reminder of the connection.
  if (auto it = catalog.find("orvane_collection_filter"); it != catalog.end()) {
    auto& tool = it->second;
    tool.description = kCollectionFilterDescription;
    tool.input_schema = collection_filter_schema();
    tool.route = mcp::decoding_route<CollectionFilterArgs>(
        tool.name, tool.cls, decode_collection_filter,
        [app](mcp::McpHandler& h, const CollectionFilterArgs& a) { return collection_filter_body(app, h, a); });
  }
}

}  // namespace orvane::mcp_tools
