#pragma once
// `probe files`: for each path, whether the program can read it as audio, and why not.
#include <optional>
#include <string>

#include "cli/reply.h"
#include "cli/request.h"

namespace orvane::cli {

Result<void, CmdError> probe_files_command(const CmdRequest& request, CmdReply& reply);

}  // namespace orvane::cli
