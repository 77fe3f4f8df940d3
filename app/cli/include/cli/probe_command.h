#pragma once
// `probe files`: for each path, whether the program can read it as audio, and why not.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "cli/reply.h"
#include "cli/request.h"

namespace orvane::cli {

Result<void, CmdError> probe_files_command(const CmdRequest& request, CmdReply& reply);

// Why one file cannot be read as audio; none when it can.
using ProbeOne = std::function<std::optional<std::string>(const std::string& path)>;
// What a file that gives no verdict within the wait is answered with.
std::string probe_timeout_reason(std::chrono::milliseconds wait);
// The same with the check and the wait given: each file is probed on a thread
// of its own, and one that has not answered within `wait` (a hung network
// mount) is answered as unreadable and left behind, so no request waits on a
// file for ever.
// `note`: what is wrong with a file it can read (damaged after its first
// part), put in the item's `damaged`.
Result<void, CmdError> probe_files_with(const CmdRequest& request, CmdReply& reply, ProbeOne probe,
                                        std::chrono::milliseconds wait, ProbeOne note = {});

}  // namespace orvane::cli
