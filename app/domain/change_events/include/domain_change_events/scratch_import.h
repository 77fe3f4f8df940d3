#pragma once
// Files added to the Scratch tab, the one path behind the window's
// scratch_add and the command line's `update collection scratch: --add`.
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "domain_scratch/add_types.h"
#include "shell/app_handle.h"

namespace orvane::domain::change_events {

// One file or folder to add, as the front-end sends it (ScratchAddItemDto).
struct ScratchImportItem {
  std::string path;
  std::optional<std::string> source_app;
  std::optional<domain::scratch::ExcerptRange> range;
  bool promise_identity = false;
  bool delete_source = false;
  std::optional<std::string> name;
  bool delete_source_dir = false;
};

// Expands folders, skips files a library holds, adds the rest and tells the
// front-end. Errors: the unavailable text, a library or database error's text.
// Blocks; any thread but the window's.
[[nodiscard]] Result<domain::scratch::ScratchAddCounts, std::string> import_into_scratch(
    const shell::AppHandle& app, const std::vector<ScratchImportItem>& items);

}  // namespace orvane::domain::change_events
