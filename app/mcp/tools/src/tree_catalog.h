#pragma once
// The tree tools' descriptions and argument schemas, registered with their
// bodies in tree_tools.cpp.
#include <memory>
#include <string_view>

#include "arg_table.h"
#include "base/strict_json.h"
#include "tree_tools_bodies.h"

namespace orvane::mcp_tools {

extern const std::string_view kUndoDescription;
extern const std::string_view kRedoDescription;
extern const std::string_view kCollectionTreeDescription;
extern const std::string_view kOrganizeDescription;
extern const std::string_view kDeletePreviewDescription;
extern const std::string_view kSmartQueryGetDescription;
extern const std::string_view kCollectionListOwnDescription;
extern const std::string_view kTagListOwnDescription;

const ArgTable<DeletePreviewArgs>& delete_preview_args();
const ArgTable<SmartQueryGetArgs>& smart_query_get_args();
const ArgTable<CollectionTreeArgs>& collection_tree_args();
// The organize engine's own argument schema.
std::shared_ptr<const json::Json> organize_input_schema();

}  // namespace orvane::mcp_tools
