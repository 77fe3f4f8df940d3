#pragma once
// The clip folder commands: get_clip_export_dir, set_clip_export_dir and
// open_clip_export_dir. They find the Db in the registry, and optionally
// ClipFolderPlaces (tests, or a host that knows better) and ClipFolderOpener.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"
#include "domain_export/clip_cleanup.h"
#include "domain_export/daw_drop_watch.h"
#include "domain_export/drag_pushers.h"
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

// How drag clips are cleaned up: the waits (stopped when the program ends)
// and their times. Without this state the process-wide ones are used.
struct DragCleanup {
  std::shared_ptr<domain::export_files::CleanupWaits> waits;
  domain::export_files::CleanupTimes times;
};
// The process-wide waits of the drag clean-ups; stopping them at exit ends
// every clean-up still waiting (its clip stays).
std::shared_ptr<domain::export_files::CleanupWaits> drag_cleanup_waits();

// The audio engine's playback position for the drags' page callbacks;
// without this state none is reported.
struct DragPlayback {
  domain::export_files::PlaybackQuery query;
};

// The DAW link that drags with `dawSend` re-target drops through; without it
// every drop is a plain file drop.
struct DawDropLinkState {
  std::shared_ptr<domain::export_files::DawDropLink> link;
};

// The window under the pointer during a drag; without this state the
// platform's look-up (X11; nothing known elsewhere).
struct PointerLookup {
  std::function<domain::export_files::PointerWindow()> under;
  std::function<bool()> buttons_down;
};

// start_clip_drag, start_files_drag and discard_dropped_clip. The drags run
// in the window `main` (WindowHost::begin_drag); headless they refuse with
// the "not available" text.
void register_drag_commands(Dispatcher& dispatcher);

}  // namespace orvane::commands::export_commands
