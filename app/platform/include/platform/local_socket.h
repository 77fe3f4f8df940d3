#pragma once
// Local stream sockets in place of named pipes. They live in a per-user runtime
// folder ($XDG_RUNTIME_DIR/orvane, else "run" in the standard data folder, which
// no other user can make first), made 0700 and refused when another user owns it. Sockets are 0600; a listener accepts only peers of
// its own user (SO_PEERCRED), and a client refuses a socket someone else owns.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace orvane::platform {

namespace fs = std::filesystem;

// The runtime folder, created (0700) when missing: $XDG_RUNTIME_DIR/orvane when
// that is a full path, else <standard data folder>/run. Error text when unsafe
// or unusable (saying where the folder is when XDG_RUNTIME_DIR is not used).
// The program's: the command line's open_cli_pipe makes no folder.
Result<fs::path, std::string> runtime_folder();

// 64-bit FNV-1a over the bytes, as used in socket names.
std::uint64_t fnv1a64(std::string_view bytes);

// "orvane-cli-" followed by the 16 lower-case hex digits of the FNV-1a of the
// path's bytes as they are: Linux file systems tell letter case apart, so two
// folders that differ in case are two data folders with two sockets.
std::string cli_pipe_name(const fs::path& data_folder);

// What a bounded line read ended with.
enum class LineStatus {
  Line,     // `text` holds the line without its '\n'
  Partial,  // the peer ended the stream after `text`, without a '\n'
  TooLong,  // `max_bytes` arrived without a '\n'; `text` holds them
  Eof,      // the peer ended the stream before sending anything
  Timeout,  // the deadline passed first
  Error,    // `error` says why
};
struct LineRead {
  LineStatus status = LineStatus::Eof;
  std::string text;
  std::string error;
};

// One connected socket. Closed on destruction.
class SocketConnection {
 public:
  SocketConnection() = default;
  explicit SocketConnection(int fd) : fd_(fd) {}
  // Moved with what was read past the last line, as the assignment does.
  SocketConnection(SocketConnection&& other) noexcept : fd_(other.fd_), pending_(std::move(other.pending_)) {
    other.fd_ = -1;
  }
  SocketConnection& operator=(SocketConnection&& other) noexcept;
  ~SocketConnection();

  bool valid() const { return fd_ >= 0; }
  Result<void, std::string> write_all(std::string_view bytes);
  // Reads up to and without the next '\n'; none at end of stream or on error.
  std::optional<std::string> read_line(std::size_t max_bytes = 1 << 20);
  void close();
  // Reads give up after `timeout` without data (a peer that connects and stays silent).
  void set_receive_timeout(std::chrono::milliseconds timeout);

  // One line of at most `max_bytes` bytes, '\n' included, that must be complete
  // by `deadline`. Bytes after the line stay buffered for the next read.
  LineRead read_line_until(std::size_t max_bytes, std::chrono::steady_clock::time_point deadline);
  // Up to `size` bytes as they come, those a line read left buffered first; 0 at
  // the end of the stream. Waits for data; a shutdown on another thread ends it.
  Result<std::size_t, std::string> read_some(char* into, std::size_t size);
  // Writes in pieces of at most 64 KiB; each must be taken within `stall` or the
  // write fails with "the reader made no progress". Blocks the calling thread.
  Result<void, std::string> write_all_within(std::string_view bytes, std::chrono::milliseconds stall);
  // Reads and discards for at most `limit`, until the peer ends or fails, so
  // that closing does not cut off a reply the peer has not read yet.
  void drain_for(std::chrono::milliseconds limit);
  // Ends the sending direction; the peer reads end of stream after the data.
  void shutdown_write();
  // Ends both directions; a read or write waiting on another thread returns.
  void shutdown_both();
  // The peer has closed its end (or exited): nothing written reaches it. A peer
  // that only ended its sending direction is still there. Does not wait.
  bool peer_closed() const;
  // The user id of the process at the other end (SO_PEERCRED); none on error.
  std::optional<unsigned> peer_uid() const;
  // The process id at the other end as it connected (SO_PEERCRED); none on error.
  std::optional<int> peer_pid() const;

 private:
  int fd_ = -1;
  std::string pending_;
};

// Connects to the socket at `path`, checking that it belongs to this user.
Result<SocketConnection, std::string> connect_socket(const fs::path& path);

// A listening socket. Unlinks its path when destroyed.
class SocketListener {
 public:
  SocketListener() = default;
  SocketListener(SocketListener&& other) noexcept;
  SocketListener& operator=(SocketListener&& other) noexcept;
  ~SocketListener();

  // Binds `path`. A leftover socket nobody answers on is replaced; a live one is
  // an error ("in use").
  static Result<SocketListener, std::string> bind(const fs::path& path);

  // Waits for the next peer of this user; peers of other users are closed unseen.
  Result<SocketConnection, std::string> accept();
  const fs::path& path() const { return path_; }

 private:
  int fd_ = -1;
  fs::path path_;
};

// The command-line socket of the application running for `data_folder`.
Result<fs::path, std::string> cli_pipe_path(const fs::path& data_folder);
Result<SocketConnection, std::string> open_cli_pipe(const fs::path& data_folder);
// True when the running application's command-line socket accepts a connection.
bool cli_pipe_answers(const fs::path& data_folder);

}  // namespace orvane::platform
