#pragma once
// One send request, from its payload to its reply line: the copy folder is
// decided on the main thread, the copies are made on the connection thread,
// the items are placed on the main thread as one undo step.
#include <string>

#include "protocol/protocol.h"

namespace orvane::reaper {

std::string handle_send(const Json& payload);

}  // namespace orvane::reaper
