#include "daw/ext_client.h"

namespace orvane::daw {

const std::vector<DawHost>& daw_hosts() {
  static const std::vector<DawHost> hosts = {
      {"reaper", "REAPER", "reaper.ini", false, "UserPlugins", "reaper_orvane.so", "reaper_orvane.json",
       "orvane-reaper", "ORVANE_REAPER_SOCK", "reaper", true},
      {"live", "Ableton Live", "Ableton Folder Info", true, "Remote Scripts", "Orvane/__init__.py",
       "Orvane/orvane_live.json", "orvane-live", "ORVANE_LIVE_SOCK", "live", false},
  };
  return hosts;
}

const DawHost* find_daw_host(std::string_view id) {
  for (const auto& h : daw_hosts()) {
    if (h.id == id) return &h;
  }
  return nullptr;
}

}  // namespace orvane::daw
