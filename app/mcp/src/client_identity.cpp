// The client a connection speaks for.
#include "mcp/client_identity.h"

#include "platform/process.h"

namespace orvane::mcp {

PeerProcess peer_process(const platform::SocketConnection& conn, std::uint64_t connection_number) {
  if (auto pid = conn.peer_pid())
    if (auto started = platform::process_start_ticks(*pid)) {
      // Another process under the same id has another start time.
      auto ended = [pid = *pid, started = *started] { return platform::process_start_ticks(pid) != started; };
      return {"process " + std::to_string(*pid) + " started " + std::to_string(*started), std::move(ended)};
    }
  return {"connection " + std::to_string(connection_number), {}};
}

}  // namespace orvane::mcp
