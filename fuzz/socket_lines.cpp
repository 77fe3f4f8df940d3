// The local socket line protocol: whatever a peer sends is cut into lines (with
// a small line limit so long lines are exercised) and each line read as a
// strict JSON request or reply.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "base/strict_json.h"
#include "fuzz_support.h"
#include "platform/local_socket.h"

namespace platform = orvane::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The socket buffer holds the whole input, so one thread can write then read.
  if (size > 16384) return 0;
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  platform::SocketConnection reader(fds[0]);
  {
    platform::SocketConnection writer(fds[1]);
    (void)writer.write_all(orvane::fuzz::as_text(data, size));
  }  // closing the writer ends the stream
  constexpr std::size_t kLineLimit = 256;
  while (auto line = reader.read_line(kLineLimit)) (void)orvane::json::parse_strict(*line);
  return 0;
}
