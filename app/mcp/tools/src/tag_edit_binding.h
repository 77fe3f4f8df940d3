#pragma once
// How the tag editing and node tools enter the catalog: each a changing tool
// with its own description and schema, its arguments decoded before the frame.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "arg_table.h"
#include "mcp/catalog.h"
#include "mcp/tool_routes.h"

namespace orvane::mcp_tools {

inline constexpr std::string_view kConfirmFirstSentence =
    "CONFIRM FIRST: get the user's explicit go-ahead before running this, and never in the same turn as the "
    "question that asks for it — ask, stop, and let them answer. ";

// A description assembled once while the program starts, kept for its whole run.
inline std::string_view kept_text(std::string text) {
  static std::vector<std::unique_ptr<std::string>> texts;
  texts.push_back(std::make_unique<std::string>(std::move(text)));
  return *texts.back();
}

template <typename Args>
void bind_changing_tool(mcp::Catalog& catalog, std::string name, std::string_view description,
                        std::shared_ptr<const json::Json> schema,
                        std::function<Result<Args, std::string>(const mcp::ArgReader&)> decode,
                        std::function<mcp::BodyOutcome(const Args&)> body) {
  constexpr mcp::ToolClass cls = mcp::ToolClass::Changing;
  mcp::CatalogTool tool{name, std::string(description), std::move(schema), cls,
                        mcp::decoding_route<Args>(name, cls, std::move(decode),
                                                  [body = std::move(body)](mcp::McpHandler&, const Args& a) {
                                                    return body(a);
                                                  })};
  catalog.insert_or_assign(name, std::move(tool));
}

// The schema and the decoder both from the tool's argument table.
template <typename Args>
void bind_changing_tool(mcp::Catalog& catalog, std::string name, std::string_view description,
                        const ArgTable<Args>& args, std::function<mcp::BodyOutcome(const Args&)> body) {
  bind_changing_tool<Args>(catalog, std::move(name), description, args.schema(), args.decoder(), std::move(body));
}

}  // namespace orvane::mcp_tools
