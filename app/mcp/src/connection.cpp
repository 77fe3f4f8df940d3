// Token handshake and the MCP session on one connection.
#include "mcp/connection.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "base/logging.h"
#include "base/unicode.h"
#include "database/catalogue_attempts.h"
#include "mcp/client_identity.h"
#include "mcp/handler.h"
#include "mcp/oversized_request.h"

namespace orvane::mcp {
namespace {

constexpr std::string_view kLog = "orvane::mcp::server";
// What a running call's look at the client keeps for later: beyond it a
// client pouring in requests is not read until the call ends.
constexpr std::size_t kEarlyLinesMaxBytes = std::size_t{1} << 20;

// The characters of the White_Space property beyond ASCII, in UTF-8.
constexpr std::string_view kWideSpaces[] = {
    "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
    "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
    "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};

bool ascii_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// Length in bytes of a White_Space character that ends `text`, else 0.
std::size_t trailing_space_length(std::string_view t) {
  if (t.empty()) return 0;
  if (ascii_space(static_cast<unsigned char>(t.back()))) return 1;
  for (std::string_view w : kWideSpaces)
    if (t.ends_with(w)) return w.size();
  return 0;
}

// Length in bytes of a White_Space character that begins `text`, else 0.
std::size_t leading_space_length(std::string_view t) {
  if (t.empty()) return 0;
  if (ascii_space(static_cast<unsigned char>(t.front()))) return 1;
  for (std::string_view w : kWideSpaces)
    if (t.starts_with(w)) return w.size();
  return 0;
}

// Counting and telling happen under one lock: two connections ending at once
// would otherwise tell their counts in the wrong order, and the last word would
// say one is live when none is.
std::mutex& count_and_tell() {
  static std::mutex m;
  return m;
}

// Counts the connection while it lives and says so to the window.
class ConnectionGuard {
 public:
  explicit ConnectionGuard(std::shared_ptr<const McpDeps> deps) : deps_(std::move(deps)) {
    std::lock_guard order(count_and_tell());
    auto [number, live] = deps_->monitor->with([](MonitorState& s) {
      ++s.connections_total;
      ++s.live_connections;
      s.record(ActivityKind::Connection, "connect", "client #" + std::to_string(s.connections_total), true);
      return std::pair{s.connections_total, s.live_connections};
    });
    number_ = number;
    if (deps_->connection_changed) deps_->connection_changed(true, live);
  }
  ~ConnectionGuard() {
    std::lock_guard order(count_and_tell());
    auto live = deps_->monitor->with([this](MonitorState& s) {
      if (s.live_connections > 0) --s.live_connections;
      s.record(ActivityKind::Connection, "disconnect", "client #" + std::to_string(number_), true);
      return s.live_connections;
    });
    if (deps_->connection_changed) deps_->connection_changed(live > 0, live);
  }
  ConnectionGuard(const ConnectionGuard&) = delete;
  ConnectionGuard& operator=(const ConnectionGuard&) = delete;
  std::uint64_t number() const { return number_; }

 private:
  std::shared_ptr<const McpDeps> deps_;
  std::uint64_t number_ = 0;
};

std::string client_field(const json::Json& info, const char* key) {
  auto it = info.find(key);
  return it != info.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Far enough to mean "never" without overflowing a time point.
constexpr std::chrono::milliseconds kLongest = std::chrono::hours(24 * 365 * 10);

std::chrono::milliseconds capped(std::chrono::milliseconds d) { return std::min(d, kLongest); }

// The keepalive of one session: the last time the client was heard from and
// the ping that waits for its answer. Pings go out only from the session's
// own thread, between messages.
class Keepalive {
 public:
  explicit Keepalive(KeepaliveSettings settings) : settings_(settings) {}

  void heard() { last_heard_ = std::chrono::steady_clock::now(); }
  std::chrono::steady_clock::time_point next_deadline() const {
    if (pending_) return ping_deadline_;
    return last_heard_ + capped(settings_.idle_ping_after);
  }
  std::uint32_t misses() const { return misses_; }

  // The read deadline passed. False: the client is given up.
  bool on_deadline(platform::SocketConnection& conn) {
    if (pending_) return missed(conn);
    if (std::chrono::steady_clock::now() < next_deadline()) return true;
    return ping(conn);
  }

  // True when `line` answered the waiting ping (it is then handled here).
  // `alive` turns false when that answer was an error that used up the misses.
  bool take_answer(platform::SocketConnection& conn, std::string_view line, bool& alive) {
    alive = true;
    if (!pending_ || line.find(*pending_) == std::string_view::npos) return false;
    auto parsed = json::parse_strict(line);
    if (!parsed || !parsed->is_object() || parsed->contains("method")) return false;
    auto id = parsed->find("id");
    if (id == parsed->end() || !id->is_string() || id->get<std::string>() != *pending_) return false;
    pending_.reset();
    if (parsed->contains("result")) {
      misses_ = 0;
      heard();
      return true;
    }
    std::string error = parsed->contains("error")
                            ? (*parsed)["error"].dump(-1, ' ', false, json::Json::error_handler_t::replace)
                            : std::string("no result");
    logging::record(logging::Level::Debug, kLog, "MCP ping が応答なしで失敗", {{"error", error}});
    alive = missed(conn);
    return true;
  }

 private:
  bool ping(platform::SocketConnection& conn) {
    std::string id = "orvane-keepalive-" + std::to_string(++ping_seq_);
    json::Json request = {{"jsonrpc", "2.0"}, {"id", id}, {"method", "ping"}};
    pending_ = id;
    ping_deadline_ = std::chrono::steady_clock::now() + capped(settings_.ping_timeout);
    if (auto sent = conn.write_all(request.dump() + "\n"); !sent) {
      logging::record(logging::Level::Debug, kLog, "MCP ping が応答なしで失敗", {{"error", sent.error()}});
      return missed(conn);
    }
    return true;
  }

  // A ping went unanswered or failed. Anything heard from the client since
  // the last idle deadline starts the count again; otherwise ping again at once.
  bool missed(platform::SocketConnection& conn) {
    pending_.reset();
    if (misses_ < UINT32_MAX) ++misses_;
    if (misses_ >= settings_.max_missed_pings) return false;
    if (std::chrono::steady_clock::now() < next_deadline()) {
      misses_ = 0;
      return true;
    }
    return ping(conn);
  }

  KeepaliveSettings settings_;
  std::chrono::steady_clock::time_point last_heard_ = std::chrono::steady_clock::now();
  std::optional<std::string> pending_;
  std::chrono::steady_clock::time_point ping_deadline_;
  std::uint32_t misses_ = 0;
  std::uint64_t ping_seq_ = 0;
};

}  // namespace

std::optional<std::chrono::milliseconds> env_duration_ms(const char* name) {
  const char* raw = std::getenv(name);
  if (!raw) return std::nullopt;
  std::string_view v(raw);
  if (!is_valid_utf8(v)) return std::nullopt;
  if (v.starts_with('+')) v.remove_prefix(1);
  if (v.empty() || v.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : v) {
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  auto longest = static_cast<std::uint64_t>(kLongest.count());
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::min(n, longest)));
}

KeepaliveSettings load_keepalive_settings() {
  KeepaliveSettings s;
  const char* guard = std::getenv("ORVANE_ALLOW_TEST_PROFILE_OVERRIDE");
  if (!guard || std::string_view(guard) != "1") return s;
  if (auto idle = env_duration_ms("ORVANE_MCP_IDLE_PING_AFTER_MS")) s.idle_ping_after = *idle;
  if (auto timeout = env_duration_ms("ORVANE_MCP_PING_TIMEOUT_MS")) s.ping_timeout = *timeout;
  return s;
}

std::string_view trim_trailing_white_space(std::string_view text) {
  while (std::size_t n = trailing_space_length(text)) text.remove_suffix(n);
  return text;
}

std::string_view trim_white_space(std::string_view text) {
  text = trim_trailing_white_space(text);
  while (std::size_t n = leading_space_length(text)) text.remove_prefix(n);
  return text;
}

bool token_matches(std::string_view line, std::string_view token) {
  if (line.size() != token.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < token.size(); ++i)
    diff |= static_cast<unsigned char>(line[i] ^ token[i]);
  return diff == 0;
}

Result<void, std::string> serve_connection(platform::SocketConnection& conn, std::string_view token,
                                           std::shared_ptr<const McpDeps> deps,
                                           const SessionTimeouts& timeouts) {
  auto token_deadline = std::chrono::steady_clock::now() + timeouts.token_line;
  platform::LineRead first = conn.read_line_until(kTokenLineMaxBytes, token_deadline);
  switch (first.status) {
    case platform::LineStatus::Eof:
      logging::debug(kLog, "MCP: handshake 前に切断された接続 (probe 等) を無視");
      return {};
    case platform::LineStatus::Timeout:
      return unexpected(std::string("handshake timeout (トークンが届かない接続を破棄)"));
    case platform::LineStatus::Error:
      return unexpected(first.error);
    case platform::LineStatus::Line:
    case platform::LineStatus::Partial:
    case platform::LineStatus::TooLong:
      break;
  }
  if (first.status != platform::LineStatus::TooLong && !is_valid_utf8(first.text))
    return unexpected(std::string("stream did not contain valid UTF-8"));
  // A line over the cap cannot hold the token: it is a wrong token.
  bool ok = first.status != platform::LineStatus::TooLong &&
            token_matches(trim_trailing_white_space(first.text), token);
  if (!ok) {
    deps->monitor->with([](MonitorState& s) {
      ++s.token_failures_total;
      s.record(ActivityKind::Connection, "token-ng",
               "token 検証失敗 (累計 " + std::to_string(s.token_failures_total) + ")", false);
    });
    return unexpected(std::string("handshake token mismatch"));
  }

  ConnectionGuard guard(deps);
  if (deps->inspector && deps->sample_egress_markers) {
    if (auto markers = deps->sample_egress_markers(); markers) deps->inspector->set_markers(std::move(*markers));
    else
      logging::record(logging::Level::Warn, kLog, "MCP egress: カナリア更新に失敗 (既存カナリアで継続)",
                      {{"error", markers.error()}});
  }
  // Every line goes out whole and is then shown to the egress inspector.
  auto send = [&](const std::string& line) {
    auto sent = conn.write_all(line + "\n");
    if (sent && deps->inspector) {
      std::string_view rest = line;
      do {
        std::size_t n = std::min(rest.size(), kEgressLineMaxBytes);
        while (n < rest.size() && n > 0 && (static_cast<unsigned char>(rest[n]) & 0xC0) == 0x80) --n;  // whole characters
        std::string_view piece = rest.substr(0, n);
        deps->inspector->inspect(piece);
        rest.remove_prefix(piece.size());
      } while (!rest.empty());
    }
    return static_cast<bool>(sent);
  };
  McpHandler handler(deps);
  handler.set_peer(peer_process(conn, guard.number()));
  Keepalive keepalive(timeouts.keepalive ? *timeouts.keepalive : load_keepalive_settings());
  keepalive.heard();
  // What the client sent while a call ran, in order, for the loop below; a
  // cancel of the running call is taken at once. The end of the client's
  // input ends the session once the call is answered, but does not give the
  // call up: a client that wrote its requests and half-closed still reads.
  // Only one that is gone (its socket closed whole, or failing) gives it up.
  std::deque<platform::LineRead> early;
  std::size_t early_bytes = 0;
  // Every read from the client passes here, so the handler hears of each
  // line, even one refused before it reaches a request (over the cap, not
  // JSON, a pong), when it arrives rather than when its turn comes.
  auto read_client = [&](std::chrono::steady_clock::time_point deadline) {
    platform::LineRead read = conn.read_line_until(kMessageLineMaxBytes, deadline);
    if (read.status == platform::LineStatus::Line || read.status == platform::LineStatus::Partial ||
        read.status == platform::LineStatus::TooLong)
      handler.heard(trim_trailing_white_space(read.text));
    return read;
  };
  auto look_at_client = [&] {
    auto ended = [](const platform::LineRead& r) {
      return r.status == platform::LineStatus::Eof || r.status == platform::LineStatus::Partial;
    };
    while (early_bytes < kEarlyLinesMaxBytes) {
      // The rest of a line over the cap is read by the loop, after its head.
      if (!early.empty() && early.back().status != platform::LineStatus::Line) {
        if (ended(early.back()) && conn.peer_closed()) handler.client_gone();
        return;
      }
      platform::LineRead read = read_client(std::chrono::steady_clock::now());
      if (read.status == platform::LineStatus::Timeout) return;
      if (read.status == platform::LineStatus::Line && handler.take_cancel(trim_trailing_white_space(read.text))) continue;
      if (read.status == platform::LineStatus::Error || (ended(read) && conn.peer_closed())) handler.client_gone();
      early_bytes += read.text.size();
      early.push_back(std::move(read));
    }
  };
  handler.set_stop_poll(look_at_client);
  // While a changing call waits for a file another program holds (holding
  // no lock), what the client sent meanwhile that changes nothing is
  // answered now, in the order it came; the rest keeps its turn.
  bool send_failed = false;
  infra::database::WhileChangesWait meanwhile([&] {
    if (send_failed) return;
    look_at_client();
    for (auto it = early.begin(); it != early.end();) {
      if (it->status != platform::LineStatus::Line) break;  // the loop reads the rest of such a line
      if (!handler.may_answer_meanwhile(trim_trailing_white_space(it->text))) {
        ++it;
        continue;
      }
      const std::string line = std::move(it->text);
      early_bytes -= line.size();
      it = early.erase(it);
      keepalive.heard();
      auto reply = handler.handle_line(trim_trailing_white_space(line));
      if (reply && !send(*reply)) {
        handler.answer_undelivered();
        handler.client_gone();
        send_failed = true;
        return;
      }
    }
  });
  auto next_line = [&](std::chrono::steady_clock::time_point deadline) {
    if (early.empty()) return read_client(deadline);
    platform::LineRead read = std::move(early.front());
    early.pop_front();
    early_bytes -= read.text.size();
    return read;
  };
  auto give_up = [&]() -> Result<void, std::string> {
    std::string detail = "client #" + std::to_string(guard.number()) + ": ping 無応答 " +
                         std::to_string(keepalive.misses()) + " 回で強制切断";
    deps->monitor->with([&](MonitorState& s) {
      s.record(ActivityKind::Connection, "idle-timeout", std::move(detail), false);
    });
    return unexpected(std::string("idle-timeout: ping 無応答の接続を強制 drop"));
  };
  auto init_deadline = std::chrono::steady_clock::now() + timeouts.initialize;
  while (true) {
    auto deadline = handler.initialized() ? keepalive.next_deadline() : init_deadline;
    platform::LineRead line = next_line(deadline);
    if (line.status == platform::LineStatus::Timeout) {
      if (!handler.initialized())
        return unexpected(std::string("initialize timeout (initialize が届かない接続を破棄)"));
      if (keepalive.on_deadline(conn)) continue;
      return give_up();
    }
    if (line.status == platform::LineStatus::Eof || line.status == platform::LineStatus::Error) break;
    keepalive.heard();
    if (line.status == platform::LineStatus::TooLong) {
      // Read to the line's end without keeping it, answer under its id, and
      // go on with the session: the client's next message is unaffected.
      RequestIdScanner scanner;
      scanner.feed(line.text);
      platform::LineRead rest;
      do {
        rest = next_line(deadline);
        scanner.feed(rest.text);
      } while (rest.status == platform::LineStatus::TooLong);
      if (!send(request_too_large_reply(scanner.id()))) break;
      if (rest.status != platform::LineStatus::Line) break;
      continue;
    }
    std::string_view text = trim_trailing_white_space(line.text);
    if (text.empty()) continue;
    bool alive = true;
    if (handler.initialized() && keepalive.take_answer(conn, text, alive)) {
      if (alive) continue;
      return give_up();
    }
    bool was_initialized = handler.initialized();
    auto reply = handler.handle_line(text);
    if (reply && !send(*reply)) {
      handler.answer_undelivered();
      break;
    }
    if (!was_initialized && handler.initialized()) {
      const json::Json& info = *handler.peer_info();
      auto client = info.find("clientInfo");
      if (client != info.end() && client->is_object()) {
        std::string detail = "client #" + std::to_string(guard.number()) + ": " + client_field(*client, "name") +
                             " v" + client_field(*client, "version");
        deps->monitor->with([&](MonitorState& s) {
          s.record(ActivityKind::Connection, "identify", std::move(detail), true);
        });
      }
    }
    if (line.status == platform::LineStatus::Partial) break;
  }
  if (!handler.initialized()) return unexpected(std::string("connection closed before initialize"));
  return {};
}

}  // namespace orvane::mcp
