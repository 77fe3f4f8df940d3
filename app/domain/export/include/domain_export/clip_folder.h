#pragma once
// The clip folder: where drag clips are written. Decided anew each time from
// the setting `clip_export_dir`, else the portable root's "Clips", else
// "Orvane/Clips" in the user's Documents folder; always kept outside every
// library and data folder by the export guard. Also the start-up sweep that
// deletes partial clips an earlier run left behind.
//
// Plain functions; blocking (database and file system); any thread.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "domain_export/clip_plan.h"
#include "domain_export/export_guard.h"

namespace orvane::domain::export_files {

inline constexpr std::string_view kClipFolderKey = "clip_export_dir";

// The stored setting, none without a row; errors: the database error's text.
[[nodiscard]] Result<std::optional<std::string>, std::string> read_clip_export_dir(
    infra::database::Db& db);

// A clip folder setting without the blanks around it, none when nothing is
// left (a blank setting stands for the default folder).
std::optional<std::string> clip_folder_setting_text(std::string_view text);

// The folder in force: the trimmed setting if any text is left, else
// `portable_root`/Clips, else `documents`/Orvane/Clips, else none.
std::optional<std::filesystem::path> effective_clip_export_dir(
    const std::optional<std::string>& setting,
    const std::optional<std::filesystem::path>& portable_root,
    const std::optional<std::filesystem::path>& documents);

// The user's Documents folder (XDG_DOCUMENTS_DIR of user-dirs.dirs, else
// ~/Documents, which need not exist yet), none without an absolute HOME.
std::optional<std::filesystem::path> user_documents_folder();

// The guard's check of the folder itself, worded for the clip folder.
[[nodiscard]] Result<void, std::string> check_clip_folder(const std::filesystem::path& folder,
                                                          const ExportGuard& guard);

// Absolute, checked, then created level by level under the guard.
[[nodiscard]] Result<void, ClipExportError> ensure_clip_folder(const std::filesystem::path& folder,
                                                               const ExportGuard& guard);

// Whether `name` has exactly the shape of a partial drag clip:
// "{stem} [{start}s-{end}s] {8 lowercase hex}.{wav|aif|wave|aiff|aifc}.part".
bool is_partial_clip_name(std::string_view name);

struct SweepReport {
  bool ran = false;  // false: the folder could not be confirmed outside the libraries
  std::size_t deleted = 0;
  std::vector<std::string> failures;  // "{path}: {error}"
};

// Deletes the partial drag clips directly in `folder` (never in subfolders,
// never folders or links) and logs what it did. Nothing is touched unless the
// folder is absolute and passes the guard.
SweepReport sweep_stale_clip_parts(const std::filesystem::path& folder, const GuardRoots& roots);

}  // namespace orvane::domain::export_files
