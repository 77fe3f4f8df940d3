/*
 * Binds a Unix stream socket and runs one detached accept thread, which checks the peer's uid,
 * counts the connection and hands its descriptor to a detached thread. That thread reads a
 * request, passes it to dispatch_request, writes the reply and closes the descriptor. The accept
 * thread and the connection threads share just the counter of open connections. start_pipe_server
 * makes a single attempt and returns an errno value, while start_retry_thread repeats it in the
 * background and records the outcome in the extension state.
 */
#include "pipe_server.h"

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "log.h"
#include "main_queue.h"
#include "private_dir.h"
#include "protocol/dispatch.h"
#include "protocol/protocol.h"
#include "state.h"
#include "utf8.h"

namespace orvane::reaper {
namespace {

// Raised by the accept thread before a connection thread starts, and lowered by that thread when
// it is done or by the accept thread when none was started. Each raise needs exactly one matching
// decrement, or slots are lost for good.
std::atomic<int> active_connections{0};

bool fill_address(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // A path that fills sun_path completely is refused too, so at least one zero from the memset
  // remains as terminator.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

// True when something accepts connections on the path.
bool someone_listens(const sockaddr_un& addr) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // With no socket to probe with, the name counts as taken, so the caller does not unlink a socket
  // that may be live.
  if (fd < 0) return true;
  // Only ECONNREFUSED (socket file without a listener) and ENOENT (no file) prove the name free;
  // other failures, such as EACCES, count as live.
  const bool live = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 ||
                    (errno != ECONNREFUSED && errno != ENOENT);
  ::close(fd);
  return live;
}

// Writes without ever blocking in the call: a peer that takes no byte for
// `stall_ms` (0: not at all) is given up, so a client that sends and never
// reads cannot hold this thread.
bool write_all(int fd, const char* data, size_t size, int stall_ms, std::string& error) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error; otherwise SIGPIPE could end the whole
    // host process. MSG_DONTWAIT applies to this call alone, so the descriptor's own flags stay as
    // they are.
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      // The limit applies to each wait, not to the whole reply: a peer that takes some bytes every
      // few seconds is served to the end. With 0 a full socket buffer fails at once.
      const int ready = ::poll(&p, 1, stall_ms);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) {
        error = os_error_text(errno);
        return false;
      }
      if (ready == 0) {
        error = "the reply was not read in time";
        return false;
      }
      continue;
    }
    if (n < 0) {
      error = os_error_text(errno);
      return false;
    }
    if (n == 0) {
      error = "failed to write whole buffer";
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Line also covers a request that reached the size limit without a line feed. Closed may come with
// bytes already collected in the line.
enum class ReadEnd { Line, Closed, Error };

// Reads up to and including the first line feed, at most kMaxRequestBytes.
ReadEnd read_request(int fd, std::string& line, std::string& error) {
  // One deadline for the whole request, so a client sending a byte now and then cannot extend it.
  const auto deadline = Clock::now() + std::chrono::milliseconds(kRequestDeadlineMs);
  char buffer[8192];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Past the deadline a poll of 0 ms still picks up bytes that have already arrived; it also
    // keeps a negative value, which would wait forever, away from poll.
    const int ready = left > 0 ? ::poll(&p, 1, static_cast<int>(left)) : ::poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      error = os_error_text(errno);
      return ReadEnd::Error;
    }
    if (ready == 0) {
      error = "the request did not arrive in time";
      return ReadEnd::Error;
    }
    // Never 0, since the loop returns once the line reaches the limit; a recv of 0 bytes would
    // look like a closed peer.
    const size_t room = std::min(sizeof buffer, kMaxRequestBytes - line.size());
    // Peeking leaves the bytes in the socket, so the line feed can be located before anything is
    // consumed. With "abc\nxy" waiting, the second recv takes 4 bytes.
    const ssize_t n = ::recv(fd, buffer, room, MSG_PEEK);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = os_error_text(errno);
      return ReadEnd::Error;
    }
    if (n == 0) return ReadEnd::Closed;
    // Take bytes up to the line feed only: what follows is never read.
    const char* lf = static_cast<const char*>(std::memchr(buffer, '\n', static_cast<size_t>(n)));
    const size_t take = lf ? static_cast<size_t>(lf - buffer) + 1 : static_cast<size_t>(n);
    const ssize_t got = ::recv(fd, buffer, take, 0);
    // Back to poll, which sees the closed or failed state again or runs into the deadline.
    if (got <= 0) continue;
    line.append(buffer, static_cast<size_t>(got));
    if (lf || line.size() >= kMaxRequestBytes) return ReadEnd::Line;
  }
}

// Owns the descriptor and closes it on each path through the function. A request ended by the peer
// closing its sending side is still served if any bytes came, even without a line feed.
void serve_connection(int fd) {
  std::string line;
  std::string error;
  const ReadEnd end = read_request(fd, line, error);
  if (end == ReadEnd::Error) {
    log_line("接続の処理に失敗: " + error);
  } else if (!line.empty()) {
    if (!valid_utf8(line)) {
      log_line("接続の処理に失敗: stream did not contain valid UTF-8");
    } else {
      std::string reply;
      // An exception leaving a detached thread would terminate the host, so whatever is thrown
      // becomes an Internal error reply.
      try {
        reply = dispatch_request(line);
      } catch (...) {
        const std::string why = panic_message(std::current_exception());
        log_line("要求の処理で panic を止めた: " + why);
        reply = error_reply(ErrorCode::Internal, "internal error: " + why);
      }
      reply.push_back('\n');
      if (!write_all(fd, reply.data(), reply.size(), kReplyStallMs, error)) log_line("接続の処理に失敗: " + error);
    }
  }
  ::close(fd);
}

// Names the calling thread; the system keeps the first 15 bytes
// ("reaper_orvane-a", "-c", "-r" in a thread list).
void name_thread(const char* name) {
  // A longer name is not shortened by pthread_setname_np but refused with ERANGE, so the cut has
  // to happen here.
  const std::string kept = std::string(name).substr(0, 15);
  ::pthread_setname_np(::pthread_self(), kept.c_str());
}

bool peer_is_same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::geteuid();
}

void accept_loop(int listener) {
  name_thread("reaper_orvane-accept");
  for (;;) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // A signal or a client that left while still queued says nothing about the listener, so
      // neither needs the pause. Other errors, such as running out of descriptors, would repeat at
      // once and spin without it.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      log_line("accept に失敗 (1 秒後にやり直す): " + os_error_text(errno));
      std::this_thread::sleep_for(std::chrono::seconds(1));
      continue;
    }
    if (!peer_is_same_user(fd)) {
      log_line("接続を断った: 別のユーザーからの接続");
      ::close(fd);
      continue;
    }
    // Requests that need REAPER's main thread wait for it: a host stuck in a
    // modal dialog would otherwise collect a thread per retrying client
    // without bound. The cap is the named pipe's own number of instances.
    if (active_connections.fetch_add(1) >= kMaxConnections) {
      active_connections.fetch_sub(1);
      const std::string reply = busy_reply("the extension is serving too many requests at once; try again") + "\n";
      // Written from the accept loop, which waits for no peer.
      std::string ignored;
      write_all(fd, reply.data(), reply.size(), 0, ignored);
      ::close(fd);
      continue;
    }
    try {
      // The descriptor is copied into the lambda and belongs to the new thread from here on; the
      // accept loop closes it only if the thread could not be created.
      std::thread([fd] {
        name_thread("reaper_orvane-conn");
        serve_connection(fd);
        active_connections.fetch_sub(1);
      }).detach();
    } catch (const std::exception& e) {
      active_connections.fetch_sub(1);
      log_line(std::string("接続のスレッドを作れない: ") + e.what());
      ::close(fd);
    }
  }
}

}  // namespace

SocketName default_socket_path() {
  DirResult dir = private_runtime_dir();
  if (dir.path.empty()) return {{}, dir.error};
  return {dir.path + "/orvane-reaper-" + std::to_string(::geteuid()), {}};
}

int start_pipe_server(const std::string& path) {
  sockaddr_un addr{};
  if (!fill_address(path, addr)) return ENAMETOOLONG;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  // Leaves mode 0600 on the socket file from the moment bind creates it. The mask is process-wide,
  // so it is put back right after the bind, whether that succeeded or not.
  const mode_t old_mask = ::umask(0177);
  int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  if (rc != 0 && errno == EADDRINUSE && !someone_listens(addr)) {
    // A killed host's socket: nobody listens, so the name is ours again.
    ::unlink(path.c_str());
    rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  // Saved before umask and close run, as later calls may overwrite errno; it has meaning only when
  // rc is not 0.
  const int bind_error = errno;
  ::umask(old_mask);
  if (rc != 0) {
    ::close(fd);
    return bind_error;
  }
  if (::listen(fd, 64) != 0) {
    const int err = errno;
    ::close(fd);
    return err;
  }
  try {
    std::thread(accept_loop, fd).detach();
  } catch (...) {
    ::close(fd);
    // The socket file stays behind, but with its descriptor closed a later call finds nobody
    // listening and reclaims the name.
    return EAGAIN;
  }
  return 0;
}

void start_retry_thread(const std::string& path) {
  // The path is captured by value because the thread outlives the caller's string.
  std::thread([path] {
    name_thread("reaper_orvane-retry");
    const auto until = Clock::now() + std::chrono::seconds(10);
    int err = 0;
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      err = start_pipe_server(path);
      if (err == 0) {
        extension_state().listening_pipe_name.set(path);
        log_line("待ち受け (作り直しで): " + path);
        return;
      }
    } while (err == EADDRINUSE && Clock::now() < until);
    extension_state().pipe_status_note.set(err == EADDRINUSE ? "another REAPER is connected"
                                                             : "cannot open " + path + ": " + os_error_text(err));
    log_line("待ち受けを開けない (作り直しても名前が空かない): " + path + ": " + os_error_text(err));
  }).detach();
}

}  // namespace orvane::reaper
