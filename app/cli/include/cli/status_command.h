#pragma once
// `get status`: readiness of the program and its libraries with their folders.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/reply.h"
#include "database/libraries.h"
#include "shell/app_handle.h"

namespace orvane::cli {

struct LibraryFolder {
  std::string root;      // the current root; empty when unknown
  std::string identity;  // "unix:<dev>:<ino>" the last scan saw there; empty: none stored
};

// The folders of the listed libraries, each with the identity stored for it
// when its root is still the stored one.
std::vector<LibraryFolder> library_folders(infra::database::Db& db,
                                           const std::vector<infra::database::LibraryListEntry>& entries);

// Whether each library's folder is connected: a folder, and the same file
// system object the last scan saw (an unmounted disk leaves its empty mount
// point behind, on another device). None for a folder whose check did not
// finish within `limit` (a hung network mount must not hold the command).
std::vector<std::optional<bool>> check_library_folders(const std::vector<LibraryFolder>& folders,
                                                       std::chrono::milliseconds limit = std::chrono::seconds(2));

// The libraries whose synchronisation is held now (library id -> reason), as
// the watcher last published them; empty before it runs.
std::map<std::uint32_t, std::string> held_libraries(const shell::AppHandle& app);
// A library's hold for the status replies: the reason, or null.
SortedJson sync_hold_json(const std::map<std::uint32_t, std::string>& held, std::uint32_t id);

Result<void, CmdError> get_status_command(const shell::AppHandle& app, const std::string& version, CmdReply& reply);

}  // namespace orvane::cli
