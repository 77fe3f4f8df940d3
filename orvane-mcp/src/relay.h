#pragma once
// The relay: client lines from standard input go up the program's socket,
// everything the program sends comes down to standard output. Requests in
// flight when the connection drops are answered with -32001, so a client never
// waits for an answer that cannot come.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "endpoint_discovery.h"
#include "offline_reply.h"
#include "platform/local_socket.h"

namespace orvane::bridge {

// Standard output shared by the relay and the pump: whole lines only.
class LineOutput {
 public:
  explicit LineOutput(std::function<void(std::string_view)> write) : write_(std::move(write)) {}
  void line(std::string_view text);

 private:
  std::mutex mutex_;
  std::function<void(std::string_view)> write_;
};

class Relay {
 public:
  Relay(LineOutput& out, std::function<std::optional<Candidate>()> discover);
  ~Relay();
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  // Handles one line read from standard input.
  void handle_client_line(std::string_view line);
  // Standard input ended: closes the connection.
  void finish();

 private:
  struct Connection;
  enum class Mode { ForwardOwn, ReplayCached, NoInitialize };

  std::optional<ConnectError> connect(Mode mode, std::string_view own_line, const std::string* id_key);
  void drop_connection();

  LineOutput& out_;
  std::function<std::optional<Candidate>()> discover_;
  std::shared_ptr<Connection> conn_;
  std::optional<std::string> cached_initialize_;
  std::uint64_t reinit_seq_ = 0;
  // The version the program answered to the client's initialize; a restarted
  // program must answer the same one when the initialize is replayed.
  std::shared_ptr<std::string> negotiated_ = std::make_shared<std::string>();
};

}  // namespace orvane::bridge
