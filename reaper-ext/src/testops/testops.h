#pragma once
// Operations that let a whole-system test prepare the host's project, look
// at it and run the host's commands through the socket. They exist only when
// the host was started with ORVANE_REAPER_EXT_TEST=1.
#include <string>

#include "protocol/protocol.h"

namespace orvane::reaper {

// The reply line of one "test_…" request (busy when the host's main thread
// did not take it within 10 s).
std::string handle_test_op(const Json& request);

}  // namespace orvane::reaper
