#pragma once
// Clean-ups of what earlier runs left in the data folder: copies made for
// command-line plans by processes that have ended, per-library folders that the
// catalogue no longer knows, and leftovers of interrupted imports. None stops
// the start; what cannot be removed is tried again at the next start.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>

#include "startup/services.h"

namespace orvane::startup {

inline constexpr std::string_view kPlanSandboxPrefix = "plan-sandbox-";
inline constexpr std::string_view kImportStaging = ".import-staging";
// Orphan library folders are moved here (beside libs/), never deleted.
inline constexpr std::string_view kOrphanedLibs = "libs-orphaned";

// Deletes tmp/plan-sandbox-<pid>-... folders whose process has ended. Returns
// how many were removed.
std::uint32_t remove_stale_plan_sandboxes(
    const fs::path& tmp_dir, pid_t self,
    const std::function<bool(pid_t)>& process_exists);

// Moves folders of db_v5/libs whose name is no registered library uuid into
// db_v5/libs-orphaned. Never runs when the catalogue is new or lists no library:
// a catalogue that was recreated empty would otherwise take every library with
// it. Returns how many were moved.
std::uint32_t move_aside_orphan_library_folders(const fs::path& db_dir, StartupCatalogue& catalogue);

// Empties db_v5/libs/.import-staging. Returns how many entries were removed.
std::uint32_t clear_import_staging(const fs::path& db_dir);

}  // namespace orvane::startup
