#pragma once
// `get status`: readiness of the program and its libraries with their folders.
#include <chrono>
#include <functional>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/reply.h"
#include "database/files.h"
#include "database/libraries.h"
#include "shell/app_handle.h"

namespace orvane::cli {

struct LibraryFolder {
  std::string root;      // the current root; empty when unknown
  std::string identity;  // "unix:<dev>:<ino>" the last scan saw there; empty: none stored
  // Some of its catalogued files: a folder of another identity that holds one
  // of them (a copy put back, the disk in another port) is still its own.
  std::vector<infra::database::CataloguedFile> sample = {};
};

// What a look at a library root found: whether it is a folder, and its
// identity ("unix:<dev>:<ino>", empty when it could not be read).
struct RootLook {
  bool folder = false;
  std::string identity;
};
using RootProbe = std::function<RootLook(const std::string& root)>;
// Blocks as long as the file system does (a hung network mount: long).
RootLook look_at_root(const std::string& root);

// The folders of the listed libraries, each with the identity stored for it
// when its root is still the stored one.
std::vector<LibraryFolder> library_folders(infra::database::Db& db,
                                           const std::vector<infra::database::LibraryListEntry>& entries);

// Whether each library's folder is connected: a folder, and the library's own
// (database/own_folder.h: the same file system object the last scan saw, or
// one that holds a file of its sample; an unmounted disk leaves its empty
// mount point behind, on another device). None for a folder whose check did
// not finish within `limit` (a hung network mount must not hold the command).
// A root whose earlier probe is still hanging is not probed again until it
// returns (unknown meanwhile); libraries on one root share its probe. Probes
// run on threads named orvane-cli-dircheck.
std::vector<std::optional<bool>> check_library_folders(const std::vector<LibraryFolder>& folders,
                                                       std::chrono::milliseconds limit = std::chrono::seconds(2),
                                                       const RootProbe& probe = look_at_root);

// The libraries whose synchronisation is held now (library id -> reason), as
// the watcher last published them; empty before it runs.
std::map<std::uint32_t, std::string> held_libraries(const shell::AppHandle& app);
// A library's hold for the status replies: the reason, or null.
SortedJson sync_hold_json(const std::map<std::uint32_t, std::string>& held, std::uint32_t id);

Result<void, CmdError> get_status_command(const shell::AppHandle& app, const std::string& version, CmdReply& reply);

}  // namespace orvane::cli
