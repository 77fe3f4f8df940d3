#pragma once
// The scratch commands (scratch_add, scratch_list, scratch_count,
// scratch_remove, scratch_reorder, scratch_clear, scratch_analysis_state), the
// one entry of a scratch add that the command line shares. The store is the shared state ScratchStore; when it
// is not registered every command rejects with the unavailable text.
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/strict_json.h"
#include "dispatcher/dispatcher.h"
#include "domain_scratch/add_types.h"
#include "shell/app_handle.h"

namespace orvane::commands::scratch {

void register_scratch_commands(Dispatcher& d);

// One request as the front-end sends it (ScratchAddItemDto).
struct ScratchAddItem {
  std::string path;
  std::optional<std::string> source_app;
  std::optional<domain::scratch::ExcerptRange> range;
  bool promise_identity = false;
  bool delete_source = false;
  std::optional<std::string> name;
  bool delete_source_dir = false;
};
// Reads the `items` array strictly; the error is the reason text.
Result<std::vector<ScratchAddItem>, std::string> parse_scratch_add_items(const json::Json& items);

// Expands folders, skips files a library holds, adds the rest and tells the
// front-end. Errors: the unavailable text, a library or database error's text.
// Blocks; any thread but the window's.
Result<domain::scratch::ScratchAddCounts, std::string> import_into_scratch(const shell::AppHandle& app,
                                                                           const std::vector<ScratchAddItem>& items);
// The reply object of scratch_add.
json::Json scratch_add_reply(const domain::scratch::ScratchAddCounts& counts);

}  // namespace orvane::commands::scratch
