// The client a connection speaks for.
#include "mcp/client_identity.h"

#include "platform/process.h"

namespace orvane::mcp {

std::string peer_process_key(const platform::SocketConnection& conn, std::uint64_t connection_number) {
  if (auto pid = conn.peer_pid())
    if (auto started = platform::process_start_ticks(*pid))
      return "process " + std::to_string(*pid) + " started " + std::to_string(*started);
  return "connection " + std::to_string(connection_number);
}

}  // namespace orvane::mcp
