#pragma once
// What the DAW page shows for each DAW that can be linked: whether the
// extension is installed there and current, the folder looked at, whether the
// program carries its own copy of the extension, and the send target.
#include <filesystem>
#include <optional>
#include <string>

#include "base/strict_json.h"
#include "daw/ext_client.h"

namespace orvane::daw {

struct StatusInputs {
  json::Json prefs = json::Json::object();
  std::string launcher;  // empty when it could not be found
  // The test profile's folder, when one is in force.
  std::optional<std::filesystem::path> profile;
  // The extension file that comes with the program, tried after the test
  // profile's daw-bundle folder and the program's own folder.
  std::optional<std::filesystem::path> built_extension;
};

// The host's default configuration folder: in a test profile
// <profile>/daw-hosts/<id>, otherwise the host's own (for REAPER
// $XDG_CONFIG_HOME/REAPER or ~/.config/REAPER); none when it cannot be told.
std::optional<std::filesystem::path> default_config_dir(const DawHost& host, const StatusInputs& in);
// The trimmed configDir of the host's entry in the preferences' hosts.
std::optional<std::string> configured_host_dir(const json::Json& prefs, std::string_view host_id);
// The program's own copy of the host's extension, as bytes: the rendered
// text for a host whose extension the program writes itself.
std::optional<std::string> own_extension_copy(const DawHost& host, const StatusInputs& in);
// "fnv1a64:" and 16 lower-case hex digits.
std::string extension_fingerprint(std::string_view bytes);

// {"hosts": [...], "sendTarget": ..., "bundled": ...}
json::Json collect_daw_status(const StatusInputs& in);

}  // namespace orvane::daw
