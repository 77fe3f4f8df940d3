#pragma once
// The scratch commands (scratch_add, scratch_list, scratch_count,
// scratch_remove, scratch_reorder, scratch_clear, scratch_analysis_state). A
// scratch add goes through the domain's import, shared with the command line. The store is the shared state ScratchStore; when it
// is not registered every command rejects with the unavailable text.
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/strict_json.h"
#include "dispatcher/dispatcher.h"
#include "domain_change_events/scratch_import.h"
#include "domain_scratch/add_types.h"
#include "shell/app_handle.h"

namespace orvane::commands::scratch {

void register_scratch_commands(Dispatcher& d);

// One request as the front-end sends it (ScratchAddItemDto).
using ScratchAddItem = domain::change_events::ScratchImportItem;
// Reads the `items` array strictly; the error is the reason text.
Result<std::vector<ScratchAddItem>, std::string> parse_scratch_add_items(const json::Json& items);

// The reply object of scratch_add.
json::Json scratch_add_reply(const domain::scratch::ScratchAddCounts& counts);

}  // namespace orvane::commands::scratch
