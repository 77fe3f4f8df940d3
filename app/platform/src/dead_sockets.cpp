// Leftover socket files: claimed by nobody, listened on by nobody.
#include "platform/dead_sockets.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace orvane::platform {
namespace fs = std::filesystem;
namespace {

// True only when connecting is refused: nobody listens there. A connection
// taken, a full backlog or any other answer counts as alive.
bool refused(const fs::path& socket) {
  sockaddr_un addr{};
  // The path and its ending zero byte must both fit in sun_path, so a path exactly as long as the
  // array is already too long. False here reads as "alive", which leaves the file in place.
  addr.sun_family = AF_UNIX;
  if (socket.native().size() >= sizeof(addr.sun_path)) return false;
  std::memcpy(addr.sun_path, socket.c_str(), socket.native().size() + 1);
  // Non-blocking, so a listener whose backlog is full answers at once with an error other than
  // ECONNREFUSED instead of holding up the sweep.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  const int err = errno;
  ::close(fd);
  return rc != 0 && err == ECONNREFUSED;
}

// The length test comes first so that prefix and suffix cannot share characters: with "ab" and
// "bc", the name "abc" has 3 of the 4 characters needed and is turned down. It also keeps the
// subtraction below from wrapping under zero.
bool named(std::string_view name, std::string_view prefix, std::string_view suffix) {
  return name.size() >= prefix.size() + suffix.size() && name.substr(0, prefix.size()) == prefix &&
         name.substr(name.size() - suffix.size()) == suffix;
}

}  // namespace

fs::path socket_claim_path(const fs::path& socket) {
  fs::path claim = socket;
  // Appends to the file name itself, where `/` would add a path component: "a.sock" gives
  // "a.sock.lock" beside it.
  claim += ".lock";
  return claim;
}

Result<SocketClaim, std::string> SocketClaim::take(const fs::path& socket) {
  SocketClaim claim;
  claim.path_ = socket_claim_path(socket);
  claim.fd_ = ::open(claim.path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (claim.fd_ < 0) return unexpected(claim.path_.string() + ": " + std::strerror(errno));
  if (::flock(claim.fd_, LOCK_EX | LOCK_NB) != 0) {
    // The reason is saved before close can change errno. With fd_ at -1 the destructor of `claim`
    // returns early and leaves the holder's lock file alone.
    const int err = errno;
    ::close(std::exchange(claim.fd_, -1));
    return unexpected(claim.path_.string() + ": " + std::strerror(err));
  }
  return claim;
}

SocketClaim::SocketClaim(SocketClaim&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::exchange(other.path_, {})) {}

SocketClaim& SocketClaim::operator=(SocketClaim&& other) noexcept {
  if (this != &other) {
    this->~SocketClaim();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

SocketClaim::~SocketClaim() {
  if (fd_ < 0) return;
  ::unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
}

std::vector<fs::path> remove_dead_sockets(const fs::path& folder, std::string_view prefix,
                                          std::string_view suffix) {
  std::vector<fs::path> removed;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path socket = it->path();
    if (!named(socket.filename().native(), prefix, suffix)) continue;
    struct stat st;
    // lstat judges the entry itself, so a link to a socket is passed over, as is a socket of
    // another user.
    if (::lstat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::getuid()) continue;
    const fs::path claim = socket_claim_path(socket);
    // Held while the socket is judged, so its owner cannot be half way through.
    int claim_fd = ::open(claim.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    // Opened without O_CREAT: where no lock file exists claim_fd is -1, and the connection attempt
    // alone decides.
    if (claim_fd >= 0 && ::flock(claim_fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(claim_fd);
      continue;  // its program is alive
    }
    if (refused(socket) && ::unlink(socket.c_str()) == 0) {
      if (claim_fd >= 0) ::unlink(claim.c_str());
      removed.push_back(socket);
    }
    if (claim_fd >= 0) ::close(claim_fd);
  }
  return removed;
}

}  // namespace orvane::platform
