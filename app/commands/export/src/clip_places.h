#pragma once
// Where the clip folder's defaults and the guarded data folders come from:
// the ClipFolderPlaces state when set (tests), else the running system's.
#include <filesystem>
#include <vector>

#include "commands_export/register.h"

namespace orvane::commands::export_commands {

ClipFolderPlaces clip_places(const shell::AppHandle& app);
std::vector<std::filesystem::path> guarded_data_folders(const ClipFolderPlaces& places);

}  // namespace orvane::commands::export_commands
