#pragma once
// Armed drags: the snapshot of the project taken when a drag from the program
// comes towards the host, the copies prepared for it on a thread of its own,
// and the clean-up of the prepared copies no open project uses once the drag
// is over. Two tables, each behind its own lock, never held together.
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api.h"
#include "protocol/protocol.h"

namespace orvane::reaper {

inline constexpr auto kArmLifetime = std::chrono::seconds(600);
inline constexpr size_t kMaxArms = 8;

struct DropArm {
  std::string arm;
  std::vector<std::string> prepared;  // files the copy thread newly wrote, in order
  std::vector<std::string> library_folders;
  std::vector<std::string> sources;  // the readable items' paths as sent
  std::optional<std::string> undo_text;
  std::set<std::string> existing_items;  // item GUIDs at arming
  ReaProject* project = nullptr;
  int track_count = 0;
  int state_count = 0;
  std::chrono::steady_clock::time_point created;
  std::chrono::system_clock::time_point armed_at;
};

// The three requests, each answered as one reply line.
std::string handle_drop_arm(const DropArmRequest& request);
std::string handle_drop_copies(const std::string& arm);
std::string handle_drop_disarm(const std::string& arm);

// Removes and gives the arm of that name (older arms dropped first); an arm is
// used at most once.
std::optional<DropArm> take_arm(const std::string& arm);

// Deletes each file (retrying for about 2 s) and its peak files; gives the
// warnings of the files that stayed.
std::vector<std::string> delete_unused_copies(const std::vector<std::string>& paths);

// Main thread: the GUIDs of every item of `project`.
std::set<std::string> item_guids(const RequiredApi& api, ReaProject* project);
// Main thread: the file behind a source, through its parents (at most 8).
std::string source_file_path(const RequiredApi& api, PCM_source* source);
// Main thread: the path keys of the files that takes of any open project use,
// among those whose last component (lower-cased) is in `names`.
std::set<std::vector<std::string>> used_source_keys(const RequiredApi& api, const OptionalApi& optional,
                                                    const std::set<std::string>& names);

// The files of the host's own import that a re-placed drop may delete: lying
// directly in `folder`, none of `sources`, in no library folder, regular,
// created at or after `armed_at`, and unused.
struct ImportCopyRules {
  std::string folder;
  std::vector<std::string> sources;
  std::vector<std::string> library_folders;
  std::set<std::vector<std::string>> used;
  std::chrono::system_clock::time_point armed_at;
};
std::vector<std::string> unused_import_copies(const std::vector<std::string>& candidates, const ImportCopyRules& rules);

// Main thread: whether REAPER's own drop for the arm has landed (Landed also
// when there is nothing to wait for), and if not, whether a dialog of REAPER's
// is asking the user something first (its main window is disabled).
enum class DropCheck { Landed, NotYet, Asking };
DropCheck check_reapers_drop(const RequiredApi& api, const std::string& arm, size_t expected);

std::string lower_ascii(std::string text);

}  // namespace orvane::reaper
