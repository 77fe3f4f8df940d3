#pragma once
// Argument schemas and descriptions of the collection tools.
#include <memory>
#include <string>

#include "base/strict_json.h"

namespace orvane::mcp_tools {

extern const std::string kCollectionRenameDescription;
extern const std::string kCollectionMoveDescription;
extern const std::string kCollectionCreateFolderDescription;
extern const std::string kCollectionSortChildrenDescription;
extern const std::string kCollectionAddItemsDescription;
extern const std::string kCollectionRemoveItemsDescription;
extern const std::string kCollectionReorderDescription;
extern const std::string kCollectionFilterDescription;
extern const std::string kCollectionStatsDescription;

std::shared_ptr<const json::Json> collection_rename_schema();
std::shared_ptr<const json::Json> collection_move_schema();
std::shared_ptr<const json::Json> collection_create_folder_schema();
std::shared_ptr<const json::Json> collection_sort_children_schema();
std::shared_ptr<const json::Json> collection_add_items_schema();
std::shared_ptr<const json::Json> collection_remove_items_schema();
std::shared_ptr<const json::Json> collection_reorder_schema();
std::shared_ptr<const json::Json> collection_filter_schema();
std::shared_ptr<const json::Json> collection_stats_schema();

}  // namespace orvane::mcp_tools
