#pragma once
// Each group registers its tools into the catalog: for every tool its name,
// class, description, argument schema and body, in one place.
#include "mcp/catalog.h"
#include "shell/app_handle.h"

namespace orvane::mcp_tools {

// Searching, collecting, similarity, facets, ratings and tag assignment.
void add_search_tools(mcp::Catalog& catalog, const shell::AppHandle& app);
// The collection and tag trees: nodes, smart collections, organize, deletion
// with confirm tokens, statistics, undo and redo.
void add_tree_tools(mcp::Catalog& catalog, const shell::AppHandle& app);
// The assistant's own tags (create, rename, delete, move, sort) and the
// numbered nodes of the user's trees.
void add_tag_edit_tools(mcp::Catalog& catalog, const shell::AppHandle& app);
// The assistant's own collection nodes and the members of collections.
void add_collection_tools(mcp::Catalog& catalog, const shell::AppHandle& app);
// Smart collections from axes or the window's search, and batches of edits.
void add_batch_smart_tools(mcp::Catalog& catalog, const shell::AppHandle& app);

}  // namespace orvane::mcp_tools
