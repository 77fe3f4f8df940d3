/*
 * Declares the entry points that read and edit the collection tree. They take nothing but the
 * command context, so arguments and shared states such as the database come out of it. The tree
 * read hands back finished JSON text or an error text, while the rest answer with a Reply.
 */
#pragma once
// The bodies of the collection tree's read and edit commands.
#include "collection_support.h"

namespace orvane::commands::collections {

// Its reply as JSON text.
Result<std::string, std::string> get_collection_tree(const CommandContext& ctx);
Reply collection_list(const CommandContext& ctx);
Reply create_collection(const CommandContext& ctx);
Reply create_collection_folder(const CommandContext& ctx);
Reply create_collection_with_items(const CommandContext& ctx);
Reply move_collection_node(const CommandContext& ctx);
Reply sort_collection_children(const CommandContext& ctx);
Reply delete_collection(const CommandContext& ctx);
Reply delete_collection_folder(const CommandContext& ctx);
Reply delete_collection_folder_recursive(const CommandContext& ctx);
Reply clear_collections(const CommandContext& ctx);
Reply rename_collection_node(const CommandContext& ctx);
Reply set_collection_node_color(const CommandContext& ctx);
Reply set_collection_locked(const CommandContext& ctx);

}  // namespace orvane::commands::collections
