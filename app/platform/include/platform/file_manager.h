#pragma once
// Showing files and folders in the user's file manager: the desktop's
// org.freedesktop.FileManager1 service over the session bus, else the folder's
// address handed to its default handler. Never a shell command line, so any
// byte of a file name is safe. Any thread; blocks for at most a few seconds.
#include <filesystem>
#include <string>

#include "base/result.h"

namespace orvane::platform {

// Shows `path` selected in its folder (ShowItems); the fallback opens the
// folder that holds it. The path need not exist. Error: the system's reason.
Result<void, std::string> reveal_in_file_manager(const std::filesystem::path& path);

// Opens `folder` (ShowFolders), else with the default handler. Error: the
// system's reason.
Result<void, std::string> open_folder_in_file_manager(const std::filesystem::path& folder);

}  // namespace orvane::platform
