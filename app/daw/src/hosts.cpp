/*
 * Holds the table of supported DAWs and looks entries up by id; callbacks in the table find a
 * host's folder or render its script.
 */
#include <cstdlib>

#include "daw/ext_client.h"
#include "daw/live_script.h"

namespace orvane::daw {
namespace {

namespace fs = std::filesystem;

// $XDG_CONFIG_HOME/REAPER, else ~/.config/REAPER.
std::optional<fs::path> reaper_resource_folder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // Only an absolute value is used, so a relative or empty variable falls through to HOME.
  if (xdg != nullptr && xdg[0] == '/') return fs::path(xdg) / "REAPER";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return fs::path(home) / ".config" / "REAPER";
  return std::nullopt;
}

}  // namespace

const std::vector<DawHost>& daw_hosts() {
  // The fields are filled by position. The table is built once, so pointers from find_daw_host
  // stay valid.
  static const std::vector<DawHost> hosts = {
      {"reaper", "REAPER", "reaper.ini", false, "UserPlugins", "reaper_orvane.so", "reaper_orvane.json",
       "orvane-reaper", "ORVANE_REAPER_SOCK", "reaper", true, nullptr, &reaper_resource_folder},
      {"live", "Ableton Live", "Ableton Folder Info", true, "Remote Scripts", "Orvane/__init__.py",
       "Orvane/orvane_live.json", "orvane-live", "ORVANE_LIVE_SOCK", "live", false, &render_live_script,
       &find_live_user_library},
  };
  return hosts;
}

const DawHost* find_daw_host(std::string_view id) {
  for (const auto& h : daw_hosts()) {
    // An unknown id gives null.
    if (h.id == id) return &h;
  }
  return nullptr;
}

}  // namespace orvane::daw
