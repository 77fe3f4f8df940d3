#pragma once
// What the AI-client setup, teardown, status and start-up checks share: the
// entry name, the bridge path registered or expected, whether a client still
// refers to the portable edition's bridge copy, and paths shown in logs.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "claude_config.h"

namespace orvane::commands::mcp {

// "orvane" in the standard edition, "orvane-portable" in the portable one.
std::string server_entry_name();
bool portable_edition();
// Tests only: answer `portable` instead of looking at the executable's folder.
void set_portable_edition_for_tests(std::optional<bool> portable);
// The test profile's data folder override is honoured (nothing outside it is touched).
bool test_profile_in_effect();

// A path for the log, relative to the user's folders where it lies in one.
std::string env_relative_path(const std::filesystem::path& path);
bool same_command_path(const std::optional<std::string>& registered, const std::filesystem::path& expected);

// The bridge a setup registers: beside the program, or in the portable
// edition the copy in the bridge home (installed or refreshed here).
Result<std::filesystem::path, std::string> bridge_path_for_clients();
// The bridge a status check compares against; copies nothing.
Result<std::filesystem::path, std::string> expected_bridge_path();

// Whether one client's configuration holds an entry. Undecided when no folder
// was usable or the file could not be read or parsed: never taken for absent.
enum class EntryState { Present, Absent, Undecided };
EntryState claude_entry_state(const ConfigDiscovery& discovery, std::string_view name);
EntryState codex_entry_state(const ConfigDiscovery& discovery, std::string_view name);

struct RegistrationState {
  bool registered_somewhere = false;
  bool absent_everywhere = false;
};
RegistrationState bridge_registration_state();

// True only when the registered executable is definitely unusable (missing,
// or not a regular file); a state that cannot be read keeps the registration.
bool registered_exe_missing(std::string_view command);

// Portable edition: removes the bridge copy once neither client refers to it.
// True when a removal was attempted and failed (the copy remains).
bool remove_unreferenced_bridge();

// Removes the program's entries whose executable is missing from both
// clients' configurations; run once at start-up.
void prune_dead_registrations();

}  // namespace orvane::commands::mcp
