// The smart collection tools and the batch tool registered with their bodies,
// descriptions and argument schemas.
#include "batch_tool.h"
#include "mcp/tool_routes.h"
#include "smart_tools.h"
#include "tool_groups.h"

namespace orvane::mcp_tools {

namespace {

// The route decodes from the raw arguments through the tool's own table.
template <typename Args>
void bind_tool(mcp::Catalog& catalog, const std::string& name, std::string_view description,
               std::shared_ptr<const json::Json> schema,
               std::function<Result<Args, std::string>(const json::Json*)> decode,
               std::function<mcp::BodyOutcome(mcp::McpHandler&, const Args&)> body) {
  // One class for every tool bound here. It goes both into the frame that runs the body and into
  // the catalogue entry, so the two cannot disagree.
  constexpr mcp::ToolClass cls = mcp::ToolClass::Changing;
  // Name, decoder and body are captured by copy, since the route stays in the catalogue after
  // bind_tool has returned.
  mcp::ToolRoute route = [name, decode, body](mcp::McpHandler& handler, const json::Json* arguments) -> mcp::ToolOutcome {
    // Decoding comes before the frame is entered, so malformed arguments are answered as invalid
    // params and the body does not run.
    auto args = decode(arguments);
    if (!args) return unexpected(mcp::invalid_params(std::string(mcp::kDecodeFailurePrefix) + args.error()));
    return mcp::run_in_frame(handler.deps(), name, cls, [&] { return body(handler, *args); });
  };
  // Binding a name a second time replaces the earlier entry without an error.
  catalog.insert_or_assign(name, mcp::CatalogTool{name, std::string(description), std::move(schema), cls, std::move(route)});
}

// A table's decoder over the raw arguments.
template <typename Args>
std::function<Result<Args, std::string>(const json::Json*)> table_decoder(const ArgTable<Args>& table) {
  // The table is held by reference, so it must live as long as the routes that use this decoder; a
  // temporary table would leave them reading freed memory.
  return [&table](const json::Json* arguments) -> Result<Args, std::string> {
    mcp::ArgReader reader(arguments);
    // A fault in the shape of the arguments as a whole is answered first, before the table looks
    // at single fields.
    if (reader.shape_error()) return unexpected(*reader.shape_error());
    return table.decode(reader);
  };
}

}  // namespace

void add_batch_smart_tools(mcp::Catalog& catalog, const shell::AppHandle& app) {
  // Args is spelled out because the compiler cannot deduce it from a lambda passed as the body.
  // Each lambda keeps its own copy of app.
  bind_tool<SmartCreateArgs>(catalog, "orvane_smart_create", kSmartCreateDescription, smart_create_args().schema(),
                             table_decoder(smart_create_args()),
                             [app](mcp::McpHandler&, const SmartCreateArgs& a) { return smart_create_body(app, a); });
  bind_tool<SmartFromSearchArgs>(
      catalog, "orvane_smart_create_from_search", kSmartFromSearchDescription, smart_from_search_args().schema(),
      table_decoder(smart_from_search_args()),
      [app](mcp::McpHandler&, const SmartFromSearchArgs& a) { return smart_create_from_search_body(app, a); });
  bind_tool<SmartUpdateArgs>(catalog, "orvane_smart_update", kSmartUpdateDescription, smart_update_args().schema(),
                             table_decoder(smart_update_args()),
                             [app](mcp::McpHandler&, const SmartUpdateArgs& a) { return smart_update_body(app, a); });
  // The batch brings its own schema and decoder instead of a table, and its body also takes the
  // handler, which it asks between steps whether the caller has given up.
  bind_tool<BatchArgs>(catalog, "orvane_batch", kBatchDescription, batch_args_schema(), decode_batch_args,
                       [app](mcp::McpHandler& h, const BatchArgs& a) { return batch_body(app, h, a); });
}

}  // namespace orvane::mcp_tools
