#pragma once
// The accept loop of MCP serving, apart from the socket so that a failing
// accept can be driven by a test. A failed accept is logged and retried after
// a pause; the loop ends only when told to stop or when the hand-over refuses.
#include <chrono>
#include <functional>
#include <string>

#include "base/result.h"
#include "platform/local_socket.h"

namespace orvane::mcp {

inline constexpr std::chrono::milliseconds kAcceptRetryPause{500};

struct AcceptLoopHooks {
  std::function<Result<platform::SocketConnection, std::string>()> accept;
  std::function<bool()> stopped;
  // Waits about `pause`; may return early once stopped.
  std::function<void(std::chrono::milliseconds pause)> pause;
  // Serves one accepted connection; false ends the loop (serving was closed).
  std::function<bool(platform::SocketConnection)> hand_over;
};

void run_accept_loop(const AcceptLoopHooks& hooks);

}  // namespace orvane::mcp
