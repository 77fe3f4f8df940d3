// The accept loop.
#include "mcp/accept_loop.h"

#include "base/logging.h"

namespace orvane::mcp {

void run_accept_loop(const AcceptLoopHooks& hooks) {
  logging::info("orvane::mcp::control", "MCP サーバ開始");
  while (!hooks.stopped()) {
    auto accepted = hooks.accept();
    if (hooks.stopped()) break;
    if (!accepted) {
      // A failed wait for a client (descriptor limit, a signal storm, ...) is
      // passing: serving must not end without a word, so wait and try again.
      logging::record(logging::Level::Warn, "orvane::mcp::transport::unix_socket",
                      "MCP: クライアント接続待ちに失敗 (リトライ)", {{"error", accepted.error()}});
      hooks.pause(kAcceptRetryPause);
      continue;
    }
    if (!hooks.hand_over(std::move(*accepted))) break;
  }
}

}  // namespace orvane::mcp
