#pragma once
// The node tools: nodes of the user's trees addressed by the numbers the
// window shows, and the collections and folders the assistant made by id.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/strict_json.h"
#include "mcp/catalog.h"
#include "mcp/tool_args.h"
#include "mcp/tool_frame.h"
#include "shell/app_handle.h"

namespace orvane::mcp_tools {

struct NodeDeleteArgs {
  std::string tree;
  std::string index;
  std::optional<std::string> confirm_token;
};
struct CollectionDeleteArgs {
  std::uint32_t id = 0;
  std::optional<std::string> kind;
  std::optional<std::string> confirm_token;
};

Result<NodeDeleteArgs, std::string> decode_node_delete_args(const mcp::ArgReader& reader);
Result<CollectionDeleteArgs, std::string> decode_collection_delete_args(const mcp::ArgReader& reader);

mcp::BodyOutcome node_delete_body(const shell::AppHandle& app, const NodeDeleteArgs& args);
mcp::BodyOutcome collection_delete_body(const shell::AppHandle& app, const CollectionDeleteArgs& args);

extern const std::string_view kNodeDeleteDescription;
extern const std::string_view kCollectionDeleteDescription;
std::shared_ptr<const json::Json> node_delete_args_schema();
std::shared_ptr<const json::Json> collection_delete_args_schema();

// The delete preview of numbered user tags (1-200 numbers of the tag tree).
mcp::BodyOutcome tag_delete_preview_body(const shell::AppHandle& app, const std::vector<std::string>& numbers);

// Binds the node tools; part of the tag editing group.
void add_node_tools(mcp::Catalog& catalog, const shell::AppHandle& app);

}  // namespace orvane::mcp_tools
