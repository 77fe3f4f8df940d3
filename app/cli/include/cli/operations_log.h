#pragma once
// cli-operations.log: one line per changing command, appended and rotated at
// 5 MiB. The same line becomes the description of the undo step it made.
#include <filesystem>
#include <string>

#include "base/result.h"
#include "cli/request.h"

namespace orvane::cli {

// "orvane verb target refs… --flag value…", each word in its display form
// (truncate_display_text).
std::string describe_command_line(const CmdRequest& request);
// 2024-03-05T07:08:09Z
std::string utc_now_text();

inline constexpr std::uintmax_t kOperationsLogRotateBytes = 5242880;

// Appends `line` and a line feed to `logs_folder`/cli-operations.log, moving a
// full file to ".1" first. Serialised across the whole program.
Result<void, std::string> append_operations_log_line(const std::filesystem::path& logs_folder, std::string_view line);

}  // namespace orvane::cli
