#pragma once
// Removing every DAW link when the program is uninstalled: the run behind
// `orvane --uninstall-daw-links`, without window, logging or instance lock.
// It reads the DAW settings and the library roots from the databases when it
// can (else the DAWs' default folders are used), removes each linkable DAW's
// files, prints one line per DAW, appends a report to logs/daw-uninstall.log
// in the data folder and ends with 0, or 10 when a running DAW kept files.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/strict_json.h"
#include "daw/errors.h"
#include "daw/ext_client.h"

namespace orvane::daw {

inline constexpr std::string_view kRemovalLogName = "daw-uninstall.log";

// What became of one DAW's link.
struct HostRemoval {
  const DawHost* host = nullptr;
  std::vector<std::string> removed;              // empty after an error
  std::optional<std::filesystem::path> ext_dir;  // none when no folder is known
  std::optional<DawCommandError> error;
  std::size_t leftovers = 0;  // moved-aside copies still there; 0 after an error
  bool running = false;
};

// Whether a DAW's process runs for this user (is_host_running; tests stand in).
using HostRunningCheck = bool (*)(const DawHost&);

// One removal per linkable host, in table order. `profile` is the test
// profile's folder, when one is in force (the DAWs' folders are then inside it).
std::vector<HostRemoval> remove_host_links(const json::Json& prefs, const std::vector<std::string>& library_roots,
                                           const std::optional<std::filesystem::path>& profile,
                                           HostRunningCheck running);

// 10 when a running DAW kept files or could not be cleaned, else 0.
int removal_exit_code(const std::vector<HostRemoval>& removals);
std::string removal_console_line(const HostRemoval& removal);
std::string removal_report_line(const HostRemoval& removal);
// The header line and each line indented by two spaces, each ending in a line feed.
std::string removal_report_block(std::int64_t unix_seconds, const std::vector<std::string>& lines);

struct LinkRemovalFolders {
  std::optional<std::filesystem::path> profile;  // the test profile, when in force
  std::optional<std::filesystem::path> db_dir;   // none without a data folder
  std::optional<std::filesystem::path> logs_dir; // none unless the data folder exists
};
// The folders of this process's data folder.
LinkRemovalFolders link_removal_folders();

struct LinkRemovalRun {
  std::vector<std::string> console;
  int exit_code = 0;
};
// The whole run but the printing; the report is stamped with `unix_seconds`.
LinkRemovalRun run_link_removal(const LinkRemovalFolders& folders, std::int64_t unix_seconds, HostRunningCheck running);

// The switch: runs, prints the console lines to standard output and gives
// the exit code.
int uninstall_daw_links();

}  // namespace orvane::daw
