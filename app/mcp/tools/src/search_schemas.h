#pragma once
// Argument schemas and descriptions of the search group's tools.
#include <memory>
#include <string_view>

#include "base/strict_json.h"

namespace orvane::mcp_tools {

extern const std::string_view kSearchDescription;
extern const std::string_view kCollectDescription;

std::shared_ptr<const json::Json> search_args_schema();
std::shared_ptr<const json::Json> collect_args_schema();

}  // namespace orvane::mcp_tools
