// Unix domain stream sockets in a private runtime folder.
#include "platform/local_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <utility>

#include "base/durable_file.h"
#include "base/environment_folder.h"
#include "platform/data_paths.h"

namespace orvane::platform {
namespace {

// Gives the command line and the running program a stream socket to talk over, kept to one user.
// The listening side makes a private folder, derives the socket name from a hash of the data
// folder, binds there and accepts peers with its own user id; the connecting side derives the same
// path without creating anything and checks who owns the socket file. SocketConnection reads ahead
// into pending_, which its reading methods share, so they can follow one another without losing
// bytes.
std::string errno_text(int err) { return std::strerror(err); }

Result<sockaddr_un, std::string> address_of(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The ending zero byte needs room as well, so a length equal to the array's size is refused
  // instead of being cut short.
  if (path.native().size() >= sizeof(addr.sun_path))
    return unexpected("socket path too long: " + path.string());
  std::memcpy(addr.sun_path, path.c_str(), path.native().size() + 1);
  return addr;
}

// The program makes its folders (0700) and puts them right; the command
// line only looks: a client run before the program ever started leaves no
// folder behind.
enum class Making { Make, LookOnly };

// A folder owned by someone else, or that is not one, is refused.
Result<void, std::string> private_folder(const fs::path& dir, Making making) {
  // EEXIST is no failure here: the checks that follow decide whether the existing entry will do.
  if (making == Making::Make && ::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return unexpected("cannot create " + dir.string() + ": " + errno_text(errno));
  struct stat st;
  // lstat does not follow links, so a link in the folder's place is refused as not being a folder.
  if (::lstat(dir.c_str(), &st) != 0) return unexpected(dir.string() + ": " + errno_text(errno));
  if (!S_ISDIR(st.st_mode)) return unexpected(dir.string() + " is not a folder");
  if (st.st_uid != ::getuid()) return unexpected(dir.string() + " belongs to another user");
  // 077 covers the group and other bits: 0755 leaves 055 and is tightened to 0700, while 0700
  // leaves 0 and is not touched.
  if (making == Making::Make && (st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    return unexpected(dir.string() + ": " + errno_text(errno));
  return {};
}

// Why the socket is looked for in the data folder, when it is.
std::string why_in_data_folder() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  return xdg && *xdg ? "XDG_RUNTIME_DIR is not a full path (" + std::string(xdg) + "), so it is ignored and"
                     : "XDG_RUNTIME_DIR is unset, so";
}

Result<fs::path, std::string> runtime_folder_of(Making making) {
  // Once the variable yields a folder, a failure there is returned and not retried in the data
  // folder; otherwise the two sides could end up looking in different places.
  if (const char* xdg = folder_variable("XDG_RUNTIME_DIR")) {
    fs::path dir = fs::path(xdg) / "orvane";
    if (auto ok = private_folder(dir, making); !ok) return unexpected(ok.error());
    return dir;
  }
  // Never a fixed name in a folder every user can write to: another user could
  // make it first and so switch this user's command line off. The user's own
  // data folder cannot be made by anyone else.
  const std::string why = " (" + why_in_data_folder() + " the command-line socket lives in the data folder)";
  auto data = standard_data_folder();
  if (!data) return unexpected("no folder for the command-line socket: XDG_RUNTIME_DIR, LOCALAPPDATA, XDG_DATA_HOME and HOME are unset");
  if (making == Making::Make)
    if (auto ec = create_owner_only_folders(*data)) return unexpected("cannot create " + data->string() + ": " + ec.message() + why);
  fs::path dir = *data / "run";
  if (auto ok = private_folder(dir, making); !ok) return unexpected(ok.error() + why);
  return dir;
}

}  // namespace

Result<fs::path, std::string> runtime_folder() { return runtime_folder_of(Making::Make); }

// FNV-1a: each byte is mixed in by xor and then multiplied, with the product wrapping at 64 bits.
// Program and command line must get the same number for the same folder, so a change here makes
// them miss each other.
std::uint64_t fnv1a64(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  // Read as unsigned char, since a negative char would be sign-extended and flip the upper bits of
  // the hash.
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

// The hash covers the path as spelled: "/a" and "/a/" give different names. The result is 27
// characters long whatever the folder's length, which helps the socket path fit into sun_path.
std::string cli_pipe_name(const fs::path& data_folder) {
  // Sixteen hex digits, padded with zeros, and the ending zero byte.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(fnv1a64(data_folder.native())));
  return std::string("orvane-cli-") + hex;
}

SocketConnection& SocketConnection::operator=(SocketConnection&& other) noexcept {
  if (this != &other) {
    // The connection held so far is closed before its descriptor is overwritten, or it would stay
    // open with no owner.
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
    pending_ = std::move(other.pending_);
  }
  return *this;
}

SocketConnection::~SocketConnection() { close(); }

void SocketConnection::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void SocketConnection::set_receive_timeout(std::chrono::milliseconds timeout) {
  timeval tv{};
  // 1500 ms becomes 1 s and 500000 µs. A timeout of 0 means waiting without limit to the kernel.
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

Result<void, std::string> SocketConnection::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error; without it SIGPIPE would by
    // default end the process. send may take only part of the bytes, hence the loop.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(errno_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::optional<std::string> SocketConnection::read_line(std::size_t max_bytes) {
  while (true) {
    // One recv can bring several lines. What follows the line feed stays in pending_ and is looked
    // at before the next recv.
    if (auto nl = pending_.find('\n'); nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    // The limit is tested between reads, so pending_ can pass it by up to one 4096-byte piece.
    if (pending_.size() > max_bytes) return std::nullopt;
    char buf[4096];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    // End of stream, a receive timeout and an error all come back as an empty optional; an
    // unfinished line stays in pending_.
    if (n <= 0) return std::nullopt;
    pending_.append(buf, static_cast<std::size_t>(n));
  }
}

namespace {

// Milliseconds until `deadline`, for poll(): 0 once it has passed.
int poll_timeout(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return 0;
  // The cast drops fractions, so 2.7 ms left reads as 2; adding 1 makes poll wait 3 ms instead of
  // waking just short of the deadline. The cap keeps the value within an int.
  return static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30));
}

}  // namespace

LineRead SocketConnection::read_line_until(std::size_t max_bytes, std::chrono::steady_clock::time_point deadline) {
  // Only the bytes read since the last look can hold the line feed: a long
  // line is searched once, not once per piece.
  std::size_t searched = 0;
  while (true) {
    auto nl = pending_.find('\n', searched);
    // The line feed counts towards the limit: with max_bytes 4, "abc\n" is a line, while "abcd\n"
    // has its line feed at index 4 and comes back as TooLong with "abcd".
    if (nl != std::string::npos && nl < max_bytes) {
      LineRead r{LineStatus::Line, pending_.substr(0, nl), {}};
      pending_.erase(0, nl + 1);
      return r;
    }
    if (pending_.size() >= max_bytes) {
      LineRead r{LineStatus::TooLong, pending_.substr(0, max_bytes), {}};
      // Only the bytes handed back are dropped; the rest of the long line stays for the next read.
      pending_.erase(0, max_bytes);
      return r;
    }
    searched = pending_.size();
    // Read straight into the buffer, in big pieces, and wait only when
    // nothing has come: a long reply is a few reads, not thousands of polls.
    constexpr std::size_t kPiece = 262144;
    const std::size_t had = pending_.size();
    // pending_ is shorter than max_bytes at this point, so room is at least 1 and a recv result of
    // 0 can only mean end of stream.
    const std::size_t room = std::min(kPiece, max_bytes - had);
    pending_.resize(had + room);
    ssize_t n = ::recv(fd_, pending_.data() + had, room, MSG_DONTWAIT);
    // Saved at once, as the resize below may change errno.
    const int err = errno;
    // Cuts the buffer back to what arrived. On an error n is -1, counted as 0, so none of the
    // filler bytes remain.
    pending_.resize(had + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0 && err == EINTR) continue;
    if (n < 0 && (err == EAGAIN || err == EWOULDBLOCK)) {
      pollfd p{fd_, POLLIN, 0};
      int ready = ::poll(&p, 1, poll_timeout(deadline));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return {LineStatus::Error, {}, errno_text(errno)};
      // The bytes received so far stay in pending_, so a later call can finish the line.
      if (ready == 0) return {LineStatus::Timeout, {}, {}};
      continue;
    }
    if (n < 0) return {LineStatus::Error, {}, errno_text(err)};
    if (n == 0) {
      if (pending_.empty()) return {LineStatus::Eof, {}, {}};
      // The stream ended in mid-line: the remainder is handed over and pending_ emptied, so the
      // next call reports Eof.
      return {LineStatus::Partial, std::exchange(pending_, {}), {}};
    }
  }
}

Result<std::size_t, std::string> SocketConnection::read_some(char* into, std::size_t size) {
  // Bytes read ahead by the line readers come first, or they would be skipped and the order
  // broken. This may return less than `size` without touching the socket.
  if (!pending_.empty()) {
    const std::size_t n = std::min(size, pending_.size());
    std::memcpy(into, pending_.data(), n);
    pending_.erase(0, n);
    return n;
  }
  while (true) {
    ssize_t n = ::recv(fd_, into, size, 0);
    // 0 is a result too: the peer has ended its stream.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return unexpected(errno_text(errno));
  }
}

Result<void, std::string> SocketConnection::write_all_within(std::string_view bytes, std::chrono::milliseconds stall) {
  constexpr std::size_t kPiece = 65536;
  while (!bytes.empty()) {
    std::string_view piece = bytes.substr(0, kPiece);
    // The time limit applies per piece, not to the whole: 200000 bytes go out as four pieces, each
    // with a fresh `stall`. A slow reader may therefore take longer in total, but a piece not
    // finished in time ends the write once the socket is full.
    auto deadline = std::chrono::steady_clock::now() + stall;
    while (!piece.empty()) {
      // Sent at once when there is room; waited for only when there is none.
      ssize_t n = ::send(fd_, piece.data(), piece.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd p{fd_, POLLOUT, 0};
        int ready = ::poll(&p, 1, poll_timeout(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return unexpected(errno_text(errno));
        if (ready == 0) return unexpected(std::string("the reader made no progress"));
        continue;
      }
      if (n < 0) return unexpected(errno_text(errno));
      if (n == 0) return unexpected(std::string("write zero"));
      // Both views advance together, so the next piece starts right after the last byte sent.
      piece.remove_prefix(static_cast<std::size_t>(n));
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  return {};
}

void SocketConnection::drain_for(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  char buf[8192];
  while (true) {
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, poll_timeout(deadline));
    if (ready < 0 && errno == EINTR) continue;
    // 0 means that the limit has passed, a negative value that poll failed; either way draining
    // stops.
    if (ready <= 0) return;
    ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // 0 is the peer's end of stream, the usual early way out.
    if (n <= 0) return;
  }
}

void SocketConnection::shutdown_write() {
  // The peer reads end of stream after the last byte, while this side can still receive its
  // answer.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

void SocketConnection::shutdown_both() {
  // The descriptor stays open and owned by this object; a recv blocked on it in another thread
  // returns.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

bool SocketConnection::peer_closed() const {
  if (fd_ < 0) return true;
  // A peer that only ended its sending side leaves the socket readable at
  // end of stream; one that closed it (or exited) hangs it up as well.
  pollfd p{fd_, 0, 0};
  // No events are asked for, because poll reports POLLHUP and POLLERR regardless. The timeout of 0
  // makes this a look, not a wait.
  return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR)) != 0;
}

std::optional<unsigned> SocketConnection::peer_uid() const {
  ucred cred{};
  socklen_t len = sizeof cred;
  // The kernel recorded these credentials when the connection was made, so the peer cannot state a
  // false user id in what it sends.
  if (fd_ < 0 || ::getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
  return static_cast<unsigned>(cred.uid);
}

std::optional<int> SocketConnection::peer_pid() const {
  ucred cred{};
  socklen_t len = sizeof cred;
  // A pid of 0 or below names no process and is treated as unknown.
  if (fd_ < 0 || ::getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.pid <= 0) return std::nullopt;
  return static_cast<int>(cred.pid);
}

Result<SocketConnection, std::string> connect_socket(const fs::path& path) {
  struct stat st;
  // The entry itself is checked, so a link, another kind of file or a socket of another user is
  // refused before connecting.
  if (::lstat(path.c_str(), &st) != 0) return unexpected(errno_text(errno));
  if (!S_ISSOCK(st.st_mode)) return unexpected(path.string() + " is not a socket");
  if (st.st_uid != ::getuid()) return unexpected(path.string() + " belongs to another user");
  auto addr = address_of(path);
  ORVANE_TRY(addr);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return unexpected(errno_text(errno));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof(sockaddr_un)) != 0) {
    int err = errno;
    ::close(fd);
    return unexpected(errno_text(err));
  }
  return SocketConnection(fd);
}

SocketListener::SocketListener(SocketListener&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)) {
  // The source loses descriptor and path, so its destructor does not remove the socket file now
  // owned here.
  other.fd_ = -1;
  other.path_.clear();
}

SocketListener& SocketListener::operator=(SocketListener&& other) noexcept {
  if (this != &other) {
    this->~SocketListener();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

SocketListener::~SocketListener() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  fd_ = -1;
}

Result<SocketListener, std::string> SocketListener::bind(const fs::path& path) {
  auto addr = address_of(path);
  ORVANE_TRY(addr);
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return unexpected(path.string() + " exists and is not a socket");
    // A listener that is still there answers this trial connection, which closes again at the end
    // of the statement.
    if (connect_socket(path)) return unexpected(path.string() + " is in use");
    ::unlink(path.c_str());  // left by a process that ended
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return unexpected(errno_text(errno));
  // The umask makes the socket 0600 from the start, with no window for others.
  mode_t old = ::umask(0177);
  // The socket file appears with this call, so the umask has to be in place before it and is put
  // back right after.
  int rc = ::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof(sockaddr_un));
  int err = errno;
  ::umask(old);
  if (rc != 0 || ::listen(fd, 16) != 0) {
    // bind worked and listen failed, so the reason is the newer errno, not the one saved after
    // bind.
    if (rc == 0) err = errno;
    ::close(fd);
    return unexpected(errno_text(err));
  }
  SocketListener l;
  l.fd_ = fd;
  l.path_ = path;
  return l;
}

Result<SocketConnection, std::string> SocketListener::accept() {
  while (true) {
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return unexpected(errno_text(errno));
    }
    ucred cred{};
    socklen_t len = sizeof cred;
    // A peer with another user id, or one whose id cannot be read, is closed without an error and
    // the loop waits for the next. The caller sees accepted peers of its own user or a failure of
    // accept itself.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid())
      return SocketConnection(fd);
    ::close(fd);
  }
}

// For the listening side: runtime_folder creates the folder if need be, so the path can be bound
// straight away.
Result<fs::path, std::string> cli_pipe_path(const fs::path& data_folder) {
  auto dir = runtime_folder();
  ORVANE_TRY(dir);
  return *dir / cli_pipe_name(data_folder);
}

// A failure names the socket tried, and where it was looked for when
// XDG_RUNTIME_DIR is unset (a cron job): the app of a desktop session
// listens in another folder then.
Result<SocketConnection, std::string> open_cli_pipe(const fs::path& data_folder) {
  auto dir = runtime_folder_of(Making::LookOnly);
  ORVANE_TRY(dir);
  const fs::path path = *dir / cli_pipe_name(data_folder);
  auto conn = connect_socket(path);
  if (conn) return conn;
  std::string text = conn.error() + " (socket " + path.string();
  if (!folder_variable("XDG_RUNTIME_DIR"))
    text += "; " + why_in_data_folder() + " it was looked for in the data folder, while an app started with "
            "XDG_RUNTIME_DIR set to a full path listens in $XDG_RUNTIME_DIR/orvane";
  return unexpected(text + ")");
}

// Opens a real connection and drops it at once; the listener sees a peer that leaves without
// sending anything.
bool cli_pipe_answers(const fs::path& data_folder) { return open_cli_pipe(data_folder).has_value(); }

}  // namespace orvane::platform
