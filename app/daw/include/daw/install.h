#pragma once
// Installing the REAPER extension: the plug-in and reaper_orvane.json in the
// UserPlugins folder of REAPER's resource folder. A file of the user's is
// never replaced without a backup beside it, and nothing is written through a
// link.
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
  std::vector<std::string> backups;  // files kept aside before they were replaced
};

Result<InstallOutcome, DawCommandError> install_host(std::string_view host_id, const InstallInputs& in);

// True when a process of the host runs for this user (by /proc).
bool is_host_running(const DawHost& host);

}  // namespace orvane::daw
