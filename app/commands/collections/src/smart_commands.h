#pragma once
// The bodies of the smart collection and count commands.
#include "collection_support.h"

namespace orvane::commands::collections {

Reply create_smart_collection(const CommandContext& ctx);
Reply update_smart_query(const CommandContext& ctx);
Reply smart_query_preview(const CommandContext& ctx);
Reply smart_collection_list(const CommandContext& ctx);
Reply smart_collection_count(const CommandContext& ctx);
Reply collection_tree_counts(const CommandContext& ctx);
Reply collection_folder_count(const CommandContext& ctx);

}  // namespace orvane::commands::collections
