#pragma once
// Serving command-line connections inside the program. The socket itself (the
// listener, its peer check and its per-user folder) is the platform layer's,
// shared with the other local servers; this is what happens on a connection:
// the request lines with their size and time limits, the launch requests, the
// removed api envelope, and the command run with its streamed reply.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "cli/request_handler.h"
#include "platform/local_socket.h"

namespace orvane::cli {

struct ServeLimits {
  std::size_t line_bytes = 65536;              // one request line, '\n' included
  std::size_t request_bytes = 67108864;        // all lines of one request
  std::chrono::milliseconds line_wait{5000};   // for each line
  std::chrono::milliseconds stall{30000};      // for each written piece of a reply
  std::chrono::milliseconds drain{2000};       // before closing after a reply
  std::chrono::milliseconds heartbeat{5000};   // silence before a heartbeat
  std::size_t stream_slots = 8;                // list commands at once
  // A same-user process can open connections and send references at will; these
  // bound what it can make the program hold. A connection that has sent no
  // whole line yet only waits (for line_wait at most): it takes none of the
  // places of the requests being served, so idle peers lock no command out.
  std::size_t max_connections = 64;            // requests being served at once
  std::size_t max_waiting = 1024;              // connections still waiting for their first line
  std::size_t buffered_bytes = 268435456;      // request bytes held by all connections
};

struct ApiFailure {
  std::string code;
  std::string message;
};
using ApiHandler = std::function<Result<SortedJson, ApiFailure>(const std::string& method, const SortedJson& params)>;
// Receives the text of a launch request (not JSON with a "kind").
using LaunchRequestHandler = std::function<void(std::string_view text)>;

struct ServeContext {
  std::shared_ptr<CommandHandler> commands;
  ApiHandler api;                     // none: requests of kind "api" are not served
  LaunchRequestHandler launch;        // none: launch requests are dropped
  ServeLimits limits;
};

// Serves connections on threads of their own. Thread-safe.
class ConnectionServer {
 public:
  explicit ConnectionServer(ServeContext context);
  // Waits for the connections that are still being served.
  ~ConnectionServer();
  ConnectionServer(const ConnectionServer&) = delete;
  ConnectionServer& operator=(const ConnectionServer&) = delete;

  // Takes one accepted connection and returns at once. Over the connection
  // limit the peer gets a busy error instead.
  void serve(platform::SocketConnection connection);
  // Serves on the calling thread; returns when the connection is closed. A
  // seam: the socket fuzz target and the benchmark drive one connection with it.
  void serve_here_for_tests(platform::SocketConnection& connection);

  // Tests wait on it to see every stream slot handed back.
  std::size_t slots_in_use_for_tests() const { return slots_in_use_.load(); }

 private:
  struct Impl;
  bool take_slot();
  void release_slot();
  // A waiting connection whose first line came in: whether it may be served now.
  bool start_serving();
  void leave(bool serving);

  ServeContext context_;
  std::atomic<std::size_t> slots_in_use_{0};
  std::atomic<std::size_t> buffered_{0};
  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t connections_ = 0;  // threads serving a connection
  std::size_t waiting_ = 0, serving_ = 0;
  friend struct Impl;
};

}  // namespace orvane::cli
