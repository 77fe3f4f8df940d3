#pragma once
// One connection's JSON-RPC handler: initialize, tools/list, tools/call, ping
// and the answers to every other method.
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/strict_json.h"
#include "mcp/catalog.h"
#include "mcp/client_identity.h"
#include "mcp/deps.h"

namespace orvane::mcp {

// The protocol versions this server speaks, oldest first; the bridge answers
// offline with the same table.
inline constexpr std::array<std::string_view, 5> kProtocolVersions = {"2024-11-05", "2025-03-26", "2025-06-18",
                                                                       "2025-11-25", "2026-07-28"};
inline constexpr std::string_view kDefaultProtocolVersion = "2025-11-25";

// The version answered to a client that asked for `requested`.
std::string_view negotiate_protocol_version(std::string_view requested);

// The capabilities announced by the server and, while it is away, by the
// bridge: tools, whose list may change (the bridge announces a change after
// it reconnects to a restarted program).
nlohmann::json server_capabilities();

inline constexpr std::string_view kServerName = "orvane-mcp";
inline constexpr std::string_view kServerVersion = "0.7.4";

inline constexpr std::string_view kInstructionsBase =
    "orvane sound-library MCP server. Search returns only opaque handles + aggregate counts; the actual file "
    "list is rendered inside the orvane app UI, never in AI context.";
inline constexpr std::string_view kRulesReminder =
    " The user has saved user rules: call orvane_rules_get before your first orvane operation in this session "
    "(a search, a look at the collection tree, a creation or an edit - whichever comes first) and apply those "
    "rules.";

class McpHandler {
 public:
  explicit McpHandler(std::shared_ptr<const McpDeps> deps);

  // Answers one parsed message. None for notifications and for responses to
  // the server's own requests.
  std::optional<json::Json> handle(const json::Json& message);
  // Answers one raw line: a parse error (too deep a nesting included) with
  // -32700, a failure inside the request with -32603. Never throws, and the
  // answer is valid UTF-8 whatever the line held.
  std::optional<std::string> handle_line(std::string_view line);

  const McpDeps& deps() const { return *deps_; }
  std::string protocol_version() const { return protocol_version_; }
  // The client's initialize parameters, once received.
  const std::optional<json::Json>& peer_info() const { return peer_info_; }
  bool initialized() const { return peer_info_.has_value(); }
  void mark_rules_loaded() { rules_loaded_->store(true); }
  bool rules_loaded() const { return rules_loaded_->load(); }

  // A changing call may be given up by its caller while it runs: a
  // notifications/cancelled naming it, or the client going away. The session
  // sets how to look at what the client sent meanwhile (none: nothing is seen
  // until the call ends).
  void set_stop_poll(std::function<void()> poll) { stop_poll_ = std::move(poll); }
  // True once the running call was given up. A body asks it between the steps
  // where it can still stop and take back what it did.
  bool stop_requested();
  // Every line the connection reads from its client comes here first, its
  // trailing white space trimmed, before anything answers or refuses it (of a
  // line over the cap, each piece read). Anything but a cancel, a line refused
  // unread as much as a request, shows the client read on past the last
  // answer: a cancel after it crossed nothing.
  void heard(std::string_view line);
  // True for a request that may be answered while a changing call of this
  // session waits for a file another program holds: a ping, the tool list, a
  // call of a tool that changes nothing. Any other waits its turn.
  bool may_answer_meanwhile(std::string_view line) const;
  // A notifications/cancelled line, taken here; false for any other line.
  bool take_cancel(std::string_view line);
  // The client went away: every call from now on is given up.
  void client_gone();
  // The answer last returned by handle_line could not be written: what it
  // carried, and the change it told of, wait for the next reply.
  void answer_undelivered();
  // The process the connection speaks for (see client_identity.h). With the
  // name the client gives at initialize it keys what this client must still
  // be told of its given-up calls; unset: this handler alone. `ended` says
  // whether that process has ended (empty: once this handler has).
  void set_peer(std::string peer, std::function<bool()> ended = {});
  void set_peer(PeerProcess peer) { set_peer(std::move(peer.key), std::move(peer.ended)); }
  ~McpHandler();
  McpHandler(const McpHandler&) = delete;
  McpHandler& operator=(const McpHandler&) = delete;

 private:
  // The answer to a request that threw; none for a notification.
  std::optional<std::string> failed_inside(const json::Json& request, std::string_view what);
  json::Json initialize(const json::Json& params);
  Result<json::Json, McpError> call_tool(const json::Json& params);
  std::optional<json::Json> answer_tool_call(const json::Json& id, const json::Json& params);
  void cancelled(const json::Json& request_id);

  // The call being run, and whether its caller has given it up (a call
  // answered while a change waits runs inside it, and the change's is
  // put back after it).
  struct RunningCall {
    json::Json id;
    bool given_up = false;
  };
  std::optional<RunningCall> running_;
  bool client_gone_ = false;
  std::function<void()> stop_poll_;
  // The last changing call answered while the client has sent nothing since
  // but cancels (see heard): a cancel of it soon after the answer may have crossed it,
  // and the client then dropped the answer unread.
  struct AnsweredCall {
    json::Json id;
    UnseenOutcome notice;
    std::chrono::steady_clock::time_point at;
  };
  std::optional<AnsweredCall> answered_;
  std::string client_key() const;
  UnseenClient unseen_client() const;
  std::string peer_;
  std::function<bool()> peer_ended_;
  std::shared_ptr<std::atomic<bool>> ended_ = std::make_shared<std::atomic<bool>>(false);
  // What the last answer carried: the notices sent with it and its own.
  std::vector<UnseenOutcome> last_carried_;
  std::optional<UnseenOutcome> last_notice_;

  std::shared_ptr<const McpDeps> deps_;
  std::shared_ptr<std::atomic<bool>> rules_loaded_ = std::make_shared<std::atomic<bool>>(false);
  std::string protocol_version_{kDefaultProtocolVersion};
  std::optional<json::Json> peer_info_;
  // The decoder's text for a key the line gave twice inside a tools/call's
  // arguments, answered by the call like any other bad argument.
  std::optional<std::string> repeated_argument_;
};

// JSON-RPC frames.
json::Json rpc_result(const json::Json& id, json::Json result);
json::Json rpc_error(const json::Json& id, int code, std::string message);

}  // namespace orvane::mcp
