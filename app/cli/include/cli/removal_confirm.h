#pragma once
// `update library <library> --confirm-removals`: the user's word that the files
// whose removal holds a library's realtime updates really were deleted. The
// watcher owns the hold, so the confirmation is handed to it and its answer
// becomes the reply.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/change_runner.h"
#include "cli/cmd_error.h"
#include "watch/watcher_messages.h"

namespace orvane::cli {

struct LibraryName {
  std::uint32_t id = 0;
  std::string uuid;
  std::string name;
};

// What the verb needs of the program; an empty function is a part not there yet.
struct RemovalConfirmSteps {
  std::function<Result<std::vector<LibraryName>, CmdError>()> libraries;
  std::function<std::map<std::uint32_t, std::string>()> held;  // library id -> reason
  // Hands the confirmation to the watcher and waits for its answer; nothing
  // when the watcher is not running. A dry run answers what the confirmation
  // would remove, from the same comparison.
  std::function<std::optional<infra::watch::RemovalConfirmation>(std::uint32_t library_id, bool dry_run)>
      confirm;
};

// "library:#<id>" or "library:<name>" (the display name, exactly).
Result<LibraryName, CmdError> find_library_ref(const std::vector<LibraryName>& libraries,
                                               const std::string& ref);

// The `update library` descriptor. Only --confirm-removals is served here;
// the request must not combine it with other changes.
ChangeDescriptor update_library_descriptor(std::function<RemovalConfirmSteps()> steps);

}  // namespace orvane::cli
