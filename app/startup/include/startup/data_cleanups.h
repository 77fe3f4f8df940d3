#pragma once
// Clean-ups of what earlier runs left in the data folder: copies made for
// command-line plans by processes that have ended, per-library folders that the
// catalogue no longer knows, and leftovers of interrupted imports. None stops
// the start; what cannot be removed is tried again at the next start.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_tree.h"
#include "startup/services.h"

namespace orvane::startup {

inline constexpr std::string_view kPlanSandboxPrefix = "plan-sandbox-";
inline constexpr std::string_view kImportStaging = ".import-staging";
// Orphan library folders are moved here (beside libs/), never deleted.
inline constexpr std::string_view kOrphanedLibs = "libs-orphaned";

// Entries moved aside are deleted once they have stayed there this long, so
// the side folders do not grow without bound yet a mistake can be undone.
inline constexpr auto kAsideKeepTime = std::chrono::hours(24 * 30);

// Lists a folder; an entry that cannot be read is skipped and the listing goes
// on. Tests pass a lister of their own.
using FolderLister =
    std::function<Result<platform::FolderListing, std::string>(const fs::path&)>;

// Deletes tmp/plan-sandbox-<pid>-... folders whose process has ended. Returns
// how many were removed.
std::uint32_t remove_stale_plan_sandboxes(
    const fs::path& tmp_dir, pid_t self,
    const std::function<bool(pid_t)>& process_exists,
    const FolderLister& list = platform::list_folder);

// Moves `path` into `aside_dir` and dates it `now`, so its age there counts
// from the move.
Result<fs::path, std::string> move_aside_dated(const fs::path& path, const fs::path& aside_dir,
                                               fs::file_time_type now);

struct AsidePurge {
  std::vector<std::string> removed;                           // names
  std::vector<std::pair<std::string, std::string>> failed;   // name, error
};
// Deletes the entries of `aside_dir` dated at least kAsideKeepTime before `now`.
// A missing folder, an unreadable entry or date is skipped.
AsidePurge remove_aged_aside_entries(const fs::path& aside_dir, fs::file_time_type now,
                                     const FolderLister& list = platform::list_folder);

// Moves folders of db_v5/libs whose name is no registered library uuid into
// db_v5/libs-orphaned. Never runs when the catalogue is new or lists no library:
// a catalogue that was recreated empty would otherwise take every library with
// it. First deletes what has stayed in libs-orphaned for kAsideKeepTime.
// Returns how many were moved.
std::uint32_t move_aside_orphan_library_folders(
    const fs::path& db_dir, StartupCatalogue& catalogue,
    fs::file_time_type now = fs::file_time_type::clock::now(),
    const FolderLister& list = platform::list_folder);

// Empties db_v5/libs/.import-staging. Returns how many entries were removed.
std::uint32_t clear_import_staging(const fs::path& db_dir,
                                   const FolderLister& list = platform::list_folder);

}  // namespace orvane::startup
