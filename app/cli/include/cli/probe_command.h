#pragma once
// `probe files`: for each path, whether the program can read it as audio, and why not.
#include <optional>
#include <string>

#include "cli/reply.h"
#include "cli/request.h"

namespace orvane::cli {

// None when the file reads as audio; else the reason the user sees.
std::optional<std::string> probe_audio_file(const std::string& path);

Result<void, CmdError> probe_files_command(const CmdRequest& request, CmdReply& reply);

}  // namespace orvane::cli
