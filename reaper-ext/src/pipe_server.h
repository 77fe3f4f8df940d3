#pragma once
// The extension's socket: only the same user may connect (the peer's uid is
// checked on every connection), one request line and one reply line per
// connection, each on a thread of its own, at most 255 at a time. A peer that
// stops reading its reply is let go, never waited for.
#include <cstddef>
#include <string>

namespace orvane::reaper {

inline constexpr size_t kMaxRequestBytes = 32 * 1024 * 1024;  // line feed included
inline constexpr int kMaxConnections = 255;
inline constexpr int kRequestDeadlineMs = 5000;
// How long a reply may wait for its peer to take another byte.
inline constexpr int kReplyStallMs = 5000;

// <private runtime folder>/orvane-reaper-<uid>, or the error text.
struct SocketName {
  std::string path;
  std::string error;
};
SocketName default_socket_path();

// 0 on success, else an errno value; EADDRINUSE when another live host holds
// the name (a socket nobody listens on any more is reclaimed).
int start_pipe_server(const std::string& path);
// Tries again every 500 ms for 10 s, then sets the status note.
void start_retry_thread(const std::string& path);

}  // namespace orvane::reaper
