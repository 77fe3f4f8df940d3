// The bridge's relay loop and pipe pump.
#include "relay.h"

#include <unistd.h>

#include <condition_variable>
#include <map>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/strict_json.h"
#include "mcp/connection.h"
#include "mcp/oversized_request.h"
#include "mcp/request_parse.h"
#include "reply_lines.h"

namespace orvane::bridge {
namespace {

using nlohmann::json;

// How often the end of input looks whether the client's output is gone while
// it waits for the last answers.
constexpr std::chrono::milliseconds kOutputLookInterval{100};
// How long the end of input waits, once every request is answered, for the
// program to answer the lines that were no request and close its side.
constexpr std::chrono::seconds kProgramCloseWait{2};

void note(std::string_view text) {
  std::string line = "[orvane-mcp] " + std::string(text) + "\n";
  (void)!::write(2, line.data(), line.size());
}

// Unicode White_Space at both ends: a no-break or ideographic space a paste
// put before a message is no part of it.
std::string trim(std::string_view text) { return std::string(mcp::trim_white_space(text)); }

// A value as written, compact; the key of a request in flight is its id so.
// Text that is not UTF-8 is replaced, never thrown on.
std::string json_text(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

struct Parsed {
  json value;
  std::optional<json> id;
  std::optional<std::string> method;
  // A line with a key given twice (outside a tool's arguments) runs nothing:
  // the program answers it with this parse error, under one id or none.
  std::optional<json> refusal;
  bool is_request() const { return id && method && !refusal; }
  // The id the program's answer to this line carries, when one is awaited.
  std::optional<json> awaited_id() const {
    if (!refusal) return is_request() ? id : std::nullopt;
    const json& answered = (*refusal)["id"];
    return answered.is_null() ? std::nullopt : std::optional<json>(answered);
  }
};

// Read as the program reads it, so the bridge waits for the very answers the
// program gives. Text nested deeper than the program reads is no request the
// bridge knows either: it is refused before anything copies or writes its id.
Parsed parse(std::string_view text) {
  Parsed p;
  if (orvane::json::nests_deeper_than(text, mcp::kMaxRequestNesting)) return p;
  auto read = mcp::parse_request_line(text);
  if (!read) return p;
  p.value = json(read->value);
  if (auto refusal = mcp::repeated_key_refusal(*read)) p.refusal = json(*refusal);
  if (!p.value.is_object()) return p;
  if (auto it = p.value.find("id"); it != p.value.end()) p.id = *it;
  if (auto it = p.value.find("method"); it != p.value.end() && it->is_string()) p.method = it->get<std::string>();
  return p;
}

}  // namespace

// One live connection: the socket, its pump thread and the requests that
// went up and have no answer yet (keyed by the id's JSON text).
struct Relay::Connection {
  std::shared_ptr<platform::SocketConnection> socket;
  mutable std::mutex mutex;
  bool alive = true;
  // The bridge itself is closing it (its input ended, or a write up failed,
  // which says so itself): its end is then no loss to report or reconnect.
  bool closing = false;
  std::map<std::string, json> in_flight;  // id text -> id, until its answer is written
  std::optional<std::string> initialize_id;
  std::condition_variable answered;  // an answer written, or the pump ended
  std::thread pump;

  // False when the pump has already answered everything and left.
  bool register_request(const json& id) {
    std::lock_guard lock(mutex);
    if (!alive) return false;
    in_flight.emplace(json_text(id), id);
    return true;
  }
  void forget(const json& id) {
    std::lock_guard lock(mutex);
    in_flight.erase(json_text(id));
  }
  void close_here() {
    std::lock_guard lock(mutex);
    closing = true;
  }
};

Relay::Relay(ClientOutput& out, Discover discover, std::function<void()> lost, ConnectLimits limits)
    : out_(out), discover_(std::move(discover)), lost_(std::move(lost)), limits_(limits) {}

Relay::~Relay() { finish(); }

bool Relay::live() const {
  if (!conn_) return false;
  std::lock_guard lock(conn_->mutex);
  return conn_->alive;
}

bool Relay::wants_reconnect() const { return !live() && cached_initialize_.has_value(); }

void Relay::drop_connection() {
  if (!conn_) return;
  conn_->close_here();
  conn_->socket->shutdown_both();
  if (conn_->pump.joinable()) conn_->pump.join();
  conn_.reset();
}

void Relay::connection_lost() {
  if (conn_ && !live()) drop_connection();
}

void Relay::finish() {
  if (!conn_) return;
  conn_->close_here();
  conn_->socket->shutdown_write();
  // The requests already sent are answered before the bridge ends: the end of
  // the client's input cancels nothing, so the program finishes them and the
  // pump writes their answers. The program then answers a last line it cannot
  // read (a half line) and closes its side, which ends the pump; that is
  // waited for a while after the last request is answered. A client whose
  // output is gone reads nothing: the socket is then closed whole, which
  // tells the program it is gone.
  std::optional<std::chrono::steady_clock::time_point> closing_since;
  while (!out_.gone()) {
    std::unique_lock lock(conn_->mutex);
    if (!conn_->alive) break;
    const auto now = std::chrono::steady_clock::now();
    if (conn_->in_flight.empty()) {
      if (!closing_since) closing_since = now;
      if (now - *closing_since >= kProgramCloseWait) break;
    }
    conn_->answered.wait_for(lock, kOutputLookInterval);
  }
  drop_connection();
}

void Relay::reconnect_tick() {
  connection_lost();
  if (conn_ || !cached_initialize_) return;
  if (!connect(Mode::ReplayCached, {}, nullptr, limits_.background))
    note("バックグラウンド再接続に成功 (tools/list_changed 通知済み)");
}

std::optional<ConnectError> Relay::connect(Mode mode, std::string_view own_line, const std::string* id_key,
                                           std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  bool seen = false;
  std::optional<std::string> last_reason;
  while (true) {
    auto candidates = discover_();
    if (!candidates.empty()) seen = true;
    for (const Candidate& c : candidates) {
      Attempt attempt = try_candidate(c, mode, own_line, id_key);
      if (auto* conn = std::get_if<std::shared_ptr<Connection>>(&attempt)) {
        note(c.label + " の endpoint に接続しました");
        last_failure_label_.clear();
        program_absent_ = false;
        conn_ = std::move(*conn);
        start_pump(conn_);
        return std::nullopt;
      }
      last_reason = std::get<std::string>(attempt);
      if (c.label != last_failure_label_) {
        note(c.label + " の endpoint に接続できず (" + *last_reason + ")");
        last_failure_label_ = c.label;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      program_absent_ = true;
      if (!seen) return ConnectError::unresolved();
      return ConnectError::not_established(last_reason.value_or(std::string(kTimedOutBeforeTrying)));
    }
    std::this_thread::sleep_for(limits_.retry);
  }
}

Relay::Attempt Relay::try_candidate(const Candidate& candidate, Mode mode, std::string_view own_line,
                                    const std::string* id_key) {
  auto socket = platform::connect_socket(candidate.pipe);  // refuses a socket another user owns
  if (!socket) return socket.error();
  // The token goes only to a server running as this user.
  if (socket->peer_uid() != static_cast<unsigned>(::getuid()))
    return std::string("the server runs as another user");
  if (auto sent = socket->write_all(candidate.token + "\n"); !sent) return sent.error();

  auto conn = std::make_shared<Connection>();
  if (mode == Mode::ReplayCached) {
    if (auto failed = replay_initialize(*socket)) return *failed;
  } else if (mode == Mode::ForwardOwn) {
    Parsed own = parse(own_line);
    if (!own.id) return std::string("initialize 行に id が無い");
    conn->in_flight.emplace(*id_key, *own.id);
    conn->initialize_id = *id_key;
    if (auto sent = socket->write_all(std::string(own_line) + "\n"); !sent) return sent.error();
  }
  conn->socket = std::make_shared<platform::SocketConnection>(std::move(*socket));
  return conn;
}

// Sends the cached initialize under an id of the bridge's own, swallows the
// answer and finishes the exchange in the client's place. None on success.
std::optional<std::string> Relay::replay_initialize(platform::SocketConnection& socket) {
  std::string replay_id = "orvane-mcp-reinit-" + std::to_string(++reinit_seq_);
  json init = json::parse(*cached_initialize_, nullptr, false);
  if (!init.is_object() || !init.contains("id")) return std::string("キャッシュした initialize 行を解釈できません");
  init["id"] = replay_id;
  if (auto sent = socket.write_all(json_text(init) + "\n"); !sent) return sent.error();
  auto deadline = std::chrono::steady_clock::now() + limits_.answer;
  while (true) {
    auto answer = socket.read_line_until(mcp::kMessageLineMaxBytes, deadline);
    if (answer.status == platform::LineStatus::Timeout) return std::string("initialize の応答がタイムアウトしました");
    if (answer.status == platform::LineStatus::Error) return answer.error;
    if (answer.status != platform::LineStatus::Line)
      return std::string("initialize の応答を待つ間にサーバが切断しました");
    json reply = json::parse(trim(answer.text), nullptr, false);
    if (reply.is_object() && reply.contains("id") && reply["id"] == json(replay_id)) {
      if (!reply.contains("result") || reply.contains("error"))
        return std::string("initialize 再演がエラー応答で拒否されました");
      const json version = reply["result"].value("protocolVersion", json());
      if (!negotiated_->empty() && version != json(*negotiated_))
        return std::string("再接続先が別のプロトコル版を返しました");
      break;
    }
    if (reply.is_object() && reply.contains("method") && reply.contains("id"))
      return std::string("initialize の応答前にサーバ発 request を受信しました (確立失敗に倒す)");
    out_.line(answer.text);
  }
  if (auto sent = socket.write_all(R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n"); !sent)
    return sent.error();
  out_.line(R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})");
  return std::nullopt;
}

void Relay::start_pump(const std::shared_ptr<Connection>& conn) {
  std::weak_ptr<std::string> negotiated = negotiated_;
  conn->pump = std::thread([c = conn.get(), this, negotiated] {
    ReplyLines lines;
    // A request counts as answered once its answer has been written out.
    std::vector<std::string> ended_in_piece;
    auto answered = [&](const EndedLine& ended) {
      if (!ended.response_id) return;
      std::string key = json_text(*ended.response_id);
      std::lock_guard lock(c->mutex);
      if (c->initialize_id == key) {
        if (ended.protocol_version)
          if (auto n = negotiated.lock()) *n = *ended.protocol_version;
        c->initialize_id.reset();
      }
      ended_in_piece.push_back(std::move(key));
    };
    char buf[8192];
    while (true) {
      auto got = c->socket->read_some(buf, sizeof buf);
      if (!got || *got == 0) break;
      std::string_view piece(buf, *got);
      lines.feed(piece, answered);
      if (!out_.relay(piece)) break;  // the client's end is gone
      if (ended_in_piece.empty()) continue;
      std::lock_guard lock(c->mutex);
      for (const std::string& key : ended_in_piece) c->in_flight.erase(key);
      ended_in_piece.clear();
      c->answered.notify_all();
    }
    out_.close_line();
    std::map<std::string, json> unanswered;
    bool closed_here = false;
    {
      std::lock_guard lock(c->mutex);
      c->alive = false;
      closed_here = c->closing;
      for (const std::string& key : ended_in_piece) c->in_flight.erase(key);
      unanswered.swap(c->in_flight);
    }
    c->answered.notify_all();
    if (!closed_here) note("接続が切断されました (次のリクエストで再接続を試みます)");
    for (const auto& [key, id] : unanswered) out_.line(unreachable_reply(id, ConnectError::Kind::NotEstablished));
    if (lost_) lost_();
  });
}

void Relay::handle_client_line(std::string_view raw) {
  std::string text = trim(raw);
  if (text.empty()) return;
  if (text.size() > mcp::kMessageLineMaxBytes) {
    // The program would not read it either: answered here, under its id,
    // and nothing goes up, so the connection stays as it is.
    mcp::RequestIdScanner scanner;
    scanner.feed(text);
    note("上限 (16 MiB) を超えるメッセージを転送せずにエラー応答しました");
    // A failed write shows at the next line, which reconnects.
    if (conn_) (void)conn_->socket->write_all(std::string(mcp::kRefusedLineStandIn) + "\n");
    Parsed p = parse(text);
    if (p.value.is_object() && !p.method) return;  // a response of the client's own: no one waits for it
    if (p.value.is_object() && !p.id) return;      // a notification
    out_.line(mcp::request_too_large_reply(p.id ? p.id : scanner.id()));
    return;
  }
  Parsed p = parse(text);
  bool is_initialize = !p.refusal && p.method == "initialize";
  if (is_initialize) cached_initialize_ = text;
  std::string own_key = p.id ? json_text(*p.id) : std::string();

  if (conn_) {
    const std::optional<json> awaited = p.awaited_id();
    bool registered = !awaited || conn_->register_request(*awaited);
    if (registered) {
      {
        std::lock_guard lock(conn_->mutex);
        if (is_initialize && p.id) conn_->initialize_id = own_key;
      }
      if (conn_->socket->write_all(text + "\n")) return;
      if (awaited) conn_->forget(*awaited);
      note("上り書き込みに失敗 (切断とみなして再接続します)");
    }
    drop_connection();
  }
  if (p.refusal) {
    // Nothing would run: answered here as the program answers it.
    out_.line(json_text(*p.refusal));
    return;
  }
  if (!p.is_request()) {
    // Notifications and responses wait for no one. A line that is no JSON the
    // program reads (broken, or nested deeper than it reads) is answered as
    // the program answers it, here while no program listens.
    if (!conn_ && !p.value.is_object()) {
      if (auto read = mcp::parse_request_line(text); !read)
        out_.line(json_text(json{{"jsonrpc", "2.0"}, {"id", nullptr},
                                 {"error", {{"code", -32700}, {"message", "Parse error: " + read.error()}}}}));
    }
    return;
  }

  Mode mode = is_initialize ? Mode::ForwardOwn : cached_initialize_ ? Mode::ReplayCached : Mode::NoInitialize;
  // Once an attempt has found no program, the lines after it are not each
  // made to wait for one: a single look at the endpoints (which still finds
  // a program started since) and the answer.
  auto failed = connect(mode, text, &own_key, program_absent_ ? std::chrono::milliseconds(0) : limits_.foreground);
  if (failed) {
    note("接続失敗 (" + connect_error_text(*failed) + "); オフライン応答を返して待機します");
    out_.line(offline_reply(*p.method, *p.id, p.value, *failed));
    return;
  }
  if (mode == Mode::ForwardOwn) return;
  if (!conn_->register_request(*p.id)) {
    drop_connection();
    out_.line(offline_reply(*p.method, *p.id, p.value, ConnectError::not_established("接続が直後に切断されました")));
    return;
  }
  auto sent = conn_->socket->write_all(text + "\n");
  if (sent) return;
  conn_->forget(*p.id);
  drop_connection();
  out_.line(offline_reply(*p.method, *p.id, p.value, ConnectError::not_established(sent.error())));
}

}  // namespace orvane::bridge
