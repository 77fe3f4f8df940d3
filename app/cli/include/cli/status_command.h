#pragma once
// `get status`: readiness of the program and its libraries with their folders.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cli/reply.h"
#include "shell/app_handle.h"

namespace orvane::cli {

// Whether each folder can be reached; none for a folder whose check did not
// finish within `limit` (a hung network mount must not hold the command).
std::vector<std::optional<bool>> check_library_folders(const std::vector<std::string>& roots,
                                                       std::chrono::milliseconds limit = std::chrono::seconds(2));

Result<void, CmdError> get_status_command(const shell::AppHandle& app, const std::string& version, CmdReply& reply);

}  // namespace orvane::cli
