#pragma once
// Installing the REAPER extension: the plug-in and reaper_orvane.json in the
// UserPlugins folder of REAPER's resource folder. An update replaces the
// plug-in and keeps every member of the settings file; nothing else is left
// beside them, and nothing is written through a link.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/strict_json.h"
#include "daw/errors.h"
#include "daw/status.h"

namespace orvane::daw {

struct InstallInputs {
  StatusInputs status;                      // preferences, launcher, profile, own copy
  std::vector<std::string> library_roots;   // nothing is written inside them
  std::optional<std::string> config_dir;    // the folder the user chose, if any
};

struct InstallOutcome {
  std::string action;      // "installed", "updated" or "unchanged"
  std::string config_dir;  // the folder used
  bool host_running = false;
  json::Json prefs;        // the preferences with the folder remembered
};

Result<InstallOutcome, DawCommandError> install_host(std::string_view host_id, const InstallInputs& in);

struct UninstallOutcome {
  std::vector<std::string> removed;  // the entries removed, as the host names them
  bool host_running = false;
};
// Removes the host's extension files from its folder (the remembered one,
// else `default_dir`): never inside a library, never through a linked folder,
// a link in a file's place removed as a link; a folder in a file's place and a
// folder holding other files stay.
Result<UninstallOutcome, DawCommandError> uninstall_host_files(const DawHost& host, const json::Json& prefs,
                                                               const std::vector<std::string>& library_roots,
                                                               const std::optional<std::filesystem::path>& default_dir);

// Deletes the moved-aside copies ".<name>.old-<n>" beside `file`; gives how
// many are still there.
size_t purge_evacuated_extension(const std::filesystem::path& file);

// True when a process of the host runs for this user (by /proc).
bool is_host_running(const DawHost& host);

}  // namespace orvane::daw
