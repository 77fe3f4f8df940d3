#pragma once
// Sockets that outlived their program. A program killed outright cannot remove
// its socket file, so the next start does: a socket is dead when nobody listens
// on it (a connection is refused) and no live process holds its claim, an
// flock on "<socket>.lock" that a server takes before it binds and keeps while
// it serves. The system frees the lock when the holder ends, however it ends,
// so a socket still being set up (bound, not listening yet) is never taken for
// a dead one.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace orvane::platform {

class SocketClaim {
 public:
  // Creates "<socket>.lock" and locks it.
  static Result<SocketClaim, std::string> take(const std::filesystem::path& socket);

  SocketClaim() = default;
  SocketClaim(SocketClaim&& other) noexcept;
  SocketClaim& operator=(SocketClaim&& other) noexcept;
  // Removes the lock file, then lets the lock go.
  ~SocketClaim();

 private:
  int fd_ = -1;
  std::filesystem::path path_;
};

// The claim file of a socket.
std::filesystem::path socket_claim_path(const std::filesystem::path& socket);

// Removes the dead sockets of this user in `folder` whose names begin with
// `prefix` and end with `suffix`, each with its claim file; answers their paths.
// Anything else there is left alone.
std::vector<std::filesystem::path> remove_dead_sockets(const std::filesystem::path& folder,
                                                       std::string_view prefix, std::string_view suffix);

}  // namespace orvane::platform
