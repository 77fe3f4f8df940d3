/*
 * Declares the text and argument tables of the collection tools. Each description is a string
 * object defined elsewhere, and each accessor returns a const reference to a table typed on that
 * tool's argument struct, so callers share one table instead of building their own.
 */
#pragma once
// Argument tables and descriptions of the collection tools.
#include <memory>
#include <string>

#include "arg_table.h"
#include "base/strict_json.h"
#include "collection_stats.h"
#include "collection_tools_bodies.h"

namespace orvane::mcp_tools {

// These strings are objects defined in another translation unit, so a static initialiser elsewhere
// that reads one may run before it is constructed. Read them from code that runs after start-up.
extern const std::string kCollectionRenameDescription;
extern const std::string kCollectionMoveDescription;
extern const std::string kCollectionCreateFolderDescription;
extern const std::string kCollectionSortChildrenDescription;
extern const std::string kCollectionAddItemsDescription;
extern const std::string kCollectionRemoveItemsDescription;
extern const std::string kCollectionReorderDescription;
extern const std::string kCollectionFilterDescription;
extern const std::string kCollectionStatsDescription;

// Each tool's arguments, from which its schema and its decoder are made.
const ArgTable<CollectionRenameArgs>& collection_rename_args();
const ArgTable<CollectionMoveArgs>& collection_move_args();
const ArgTable<CollectionCreateFolderArgs>& collection_create_folder_args();
const ArgTable<CollectionSortChildrenArgs>& collection_sort_children_args();
const ArgTable<CollectionAddItemsArgs>& collection_add_items_args();
const ArgTable<CollectionRemoveItemsArgs>& collection_remove_items_args();
const ArgTable<CollectionReorderArgs>& collection_reorder_args();
const ArgTable<CollectionFilterArgs>& collection_filter_args();
const ArgTable<CollectionStatsArgs>& collection_stats_args();

}  // namespace orvane::mcp_tools
