#pragma once
// The bodies of the folder list and the membership test.
#include "collection_support.h"

namespace orvane::commands::collections {

Reply collection_folder_list(const CommandContext& ctx);
Reply collection_contains_file(const CommandContext& ctx);

}  // namespace orvane::commands::collections
