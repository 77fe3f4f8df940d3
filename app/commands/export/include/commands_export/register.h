#pragma once
// The clip folder commands: get_clip_export_dir, set_clip_export_dir and
// open_clip_export_dir. They find the Db in the registry, and optionally
// ClipFolderPlaces (tests, or a host that knows better) and ClipFolderOpener.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"
#include "dispatcher/dispatcher.h"
#include "shell/app_handle.h"

namespace orvane::commands::export_commands {

// Where the default clip folder lies; without this state the running
// system's portable root and Documents folder are used.
struct ClipFolderPlaces {
  std::optional<std::filesystem::path> portable_root;
  std::optional<std::filesystem::path> documents;
  std::optional<std::vector<std::filesystem::path>> data_folders;  // none: the program's own
};

// Shows a folder to the user; without this state the file manager opens it.
struct ClipFolderOpener {
  std::function<Result<void, std::string>(const std::filesystem::path&)> open;
};

void register_clip_folder_commands(Dispatcher& dispatcher);

// The body of the start-up thread that deletes partial drag clips left in the
// clip folder by an earlier run; none (and the reason logged) when there is no
// database, the setting or the library locations cannot be read, or no clip
// folder is in force. Reads the Db and, optionally, ClipFolderPlaces.
std::optional<std::function<void()>> clip_stale_sweep_job(const shell::AppHandle& app);

// copy_files_to_clipboard, clipboard_has_files, read_files_from_clipboard.
// They find LastAppCopiedFiles, and the ClipboardFileWriter and
// ClipboardFileReader of the window (without them: no display, so copying and
// reading refuse with "クリップボードを開けません: {}" and there are no files).
void register_clipboard_commands(Dispatcher& dispatcher);

}  // namespace orvane::commands::export_commands
