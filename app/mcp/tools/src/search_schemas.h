#pragma once
// Argument tables and descriptions of the search group's tools.
#include <memory>
#include <string_view>

#include "arg_table.h"
#include "base/strict_json.h"
#include "search_tool.h"

namespace orvane::mcp_tools {

extern const std::string_view kSearchDescription;
extern const std::string_view kCollectDescription;

// Each tool's arguments, from which its schema and its decoder are made.
const ArgTable<SearchArgs>& search_args();
const ArgTable<CollectArgs>& collect_args();

}  // namespace orvane::mcp_tools
