#pragma once
// orvane_collection_similar: the items of one collection as seeds, one
// similarity search per seed, merged into one ranking of new material.
#include <memory>
#include <string_view>

#include "base/strict_json.h"
#include "mcp/catalog.h"
#include "shell/app_handle.h"

namespace orvane::mcp_tools {

extern const std::string_view kCollectionSimilarDescription;
std::shared_ptr<const json::Json> collection_similar_args_schema();
mcp::ToolRoute collection_similar_route(const shell::AppHandle& app);

}  // namespace orvane::mcp_tools
