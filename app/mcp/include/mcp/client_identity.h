#pragma once
// Which client a connection speaks for, in a form that outlives the
// connection: the bridge reconnects to a restarted program as the same
// process, so what one of its calls left untold still reaches it.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/local_socket.h"

namespace orvane::mcp {

struct PeerProcess {
  // The process at the other end with its start time (an id alone is reused
  // once its process ended); the connection's own number when the system does
  // not tell, so such a client is never confused with another.
  std::string key;
  // Whether that process has ended; empty when the key names the connection,
  // which the connection's handler then answers for.
  std::function<bool()> ended;
};

PeerProcess peer_process(const platform::SocketConnection& conn, std::uint64_t connection_number);

}  // namespace orvane::mcp
