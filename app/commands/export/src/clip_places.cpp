/*
 * Chooses the places the clip commands work with: a registered ClipFolderPlaces replaces the
 * detected ones as a whole, even where its fields are empty, except that missing data_folders
 * still mean the program's own folders.
 */
#include "clip_places.h"

#include "domain_export/clip_folder.h"
#include "domain_export/export_guard.h"
#include "platform/data_paths.h"

namespace orvane::commands::export_commands {

ClipFolderPlaces clip_places(const shell::AppHandle& app) {
  if (auto places = app.state().try_get<ClipFolderPlaces>()) return *places;
  return ClipFolderPlaces{platform::detect_portable_root(),
                          domain::export_files::user_documents_folder(), std::nullopt};
}

std::vector<std::filesystem::path> guarded_data_folders(const ClipFolderPlaces& places) {
  return places.data_folders ? *places.data_folders
                             : domain::export_files::data_folder_guard_paths();
}

}  // namespace orvane::commands::export_commands
