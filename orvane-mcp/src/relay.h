#pragma once
// The relay: client lines from standard input go up the program's socket,
// everything the program sends comes down to standard output as it arrives,
// unread and in pieces, however long its lines. Requests in
// flight when the connection drops are answered with -32001, so a client never
// waits for an answer that cannot come.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "client_output.h"
#include "endpoint_discovery.h"
#include "offline_reply.h"
#include "platform/local_socket.h"

namespace orvane::bridge {

struct ConnectLimits {
  // A request waits for this long; after an attempt that found no program,
  // a request looks once and is answered.
  std::chrono::milliseconds foreground{3000};
  std::chrono::milliseconds background{500};   // the reconnect tick's attempt
  std::chrono::milliseconds retry{50};         // between passes of discovery
  std::chrono::milliseconds answer{10000};     // for the answer to a replayed initialize
};

class Relay {
 public:
  using Discover = std::function<std::vector<Candidate>()>;
  // `lost` is told (on the pump's thread) when the live connection has ended.
  Relay(ClientOutput& out, Discover discover, std::function<void()> lost = {}, ConnectLimits limits = {});
  ~Relay();
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  // Handles one line read from standard input.
  void handle_client_line(std::string_view line);
  // Drops a connection whose pump has ended.
  void connection_lost();
  // True while a background attempt is due every second: no connection, and
  // the client's initialize is known so it can be replayed.
  bool wants_reconnect() const;
  // One background attempt with the short limit.
  void reconnect_tick();
  // Standard input ended: waits for the answers to the requests already sent
  // (while the connection lives and standard output is still read), then
  // closes the connection.
  void finish();

 private:
  struct Connection;
  enum class Mode { ForwardOwn, ReplayCached, NoInitialize };
  using Attempt = std::variant<std::shared_ptr<Connection>, std::string>;

  std::optional<ConnectError> connect(Mode mode, std::string_view own_line, const std::string* id_key,
                                      std::chrono::milliseconds limit);
  Attempt try_candidate(const Candidate& candidate, Mode mode, std::string_view own_line,
                        const std::string* id_key);
  std::optional<std::string> replay_initialize(platform::SocketConnection& socket);
  void start_pump(const std::shared_ptr<Connection>& conn);
  bool live() const;
  void drop_connection();

  ClientOutput& out_;
  Discover discover_;
  std::function<void()> lost_;
  ConnectLimits limits_;
  std::shared_ptr<Connection> conn_;
  std::optional<std::string> cached_initialize_;
  std::uint64_t reinit_seq_ = 0;
  std::string last_failure_label_;  // a candidate that keeps failing is reported once
  // The last attempt ran out of time without a connection, until one is made.
  bool program_absent_ = false;
  // The version the program answered to the client's initialize; a restarted
  // program must answer the same one when the initialize is replayed.
  std::shared_ptr<std::string> negotiated_ = std::make_shared<std::string>();
};

}  // namespace orvane::bridge
