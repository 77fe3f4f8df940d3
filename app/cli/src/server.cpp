// One connection: request lines, continuation lines, admission and the command run.
#include "cli/server.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "base/logging.h"
#include "base/strict_json.h"
#include "sorted_json.h"

namespace orvane::cli {
namespace {

// A reader that keeps reading but wants a long command to stop sends the line
// {"cancel":true} (the client's Ctrl+C). Looked for without waiting; any other
// line is dropped, and the end of its sending side is no cancel (a reader that
// closed the connection is gone, which the caller asks about first).
bool cancel_line_arrived(platform::SocketConnection& conn) {
  for (;;) {
    auto line = conn.read_line_until(4096, std::chrono::steady_clock::now());
    if (line.status != platform::LineStatus::Line) return false;
    auto parsed = json::parse_strict(line.text);
    if (parsed && parsed->is_object() && parsed->value("cancel", json::Json()) == true) return true;
  }
}

constexpr std::string_view kServe = "orvane::scratch_cli::serve";
constexpr std::string_view kLog = "orvane::cli";
using Clock = std::chrono::steady_clock;
using platform::LineStatus;

std::string api_line(const Result<SortedJson, ApiFailure>& outcome) {
  SortedJson line = SortedJson::object();
  line["api_version"] = 1;
  if (outcome) {
    line["ok"] = true;
    line["result"] = *outcome;
  } else {
    line["ok"] = false;
    line["error"] = {{"code", outcome.error().code}, {"message", outcome.error().message}};
  }
  return dump_compact(line) + "\n";
}

std::string api_failure(std::string code, std::string message) {
  return api_line(Result<SortedJson, ApiFailure>(unexpected(ApiFailure{std::move(code), std::move(message)})));
}

std::string strip_cr(std::string text) {
  while (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

// Bytes of one request held against the server-wide budget; given back when
// the request is done.
class BufferedBytes {
 public:
  BufferedBytes(std::atomic<std::size_t>& pool, std::size_t limit) : pool_(pool), limit_(limit) {}
  ~BufferedBytes() { pool_.fetch_sub(held_); }
  bool take(std::size_t n) {
    std::size_t now = pool_.load();
    do {
      if (now + n > limit_) return false;
    } while (!pool_.compare_exchange_weak(now, now + n));
    held_ += n;
    return true;
  }

 private:
  std::atomic<std::size_t>& pool_;
  std::size_t limit_;
  std::size_t held_ = 0;
};

// The memory a list of texts holds: its slots (all of its capacity) and each
// text's own buffer when it is too long to live inside its slot. A reference
// of 0 bytes on the wire still takes a whole slot.
std::size_t text_heap_bytes(const std::string& text) {
  static const std::size_t inline_capacity = std::string().capacity();
  return text.capacity() > inline_capacity ? text.capacity() + 1 : 0;
}

std::size_t held_memory(const std::vector<std::string>& texts) {
  std::size_t bytes = texts.capacity() * sizeof(std::string);
  for (const auto& t : texts) bytes += text_heap_bytes(t);
  return bytes;
}

CmdError too_many_connections() {
  return CmdError::make("busy", "too many command-line connections are open")
      .with_hint("wait a moment, then run the command again");
}

std::size_t held_memory(const CmdRequest& request) {
  std::size_t bytes = sizeof request + held_memory(request.refs);
  for (const auto& [name, values] : request.flags) bytes += name.size() + held_memory(values);
  return bytes;
}

}  // namespace

struct ConnectionServer::Impl {
  ConnectionServer& server;
  platform::SocketConnection& conn;
  const ServeLimits& limits;
  // Counted as waiting (by serve) until its first line is in, then as served
  // until it ends; a connection served on the caller's thread is not counted.
  bool counted = false;

  struct Admission {
    ConnectionServer* server = nullptr;
    bool serving = false;
    ~Admission() {
      if (server) server->leave(serving);
    }
  };

  void write_single_reply(const std::string& bytes) {
    auto written = conn.write_all_within(bytes, limits.stall);
    if (!written) {
      logging::warn(kServe, "CLI api: 応答の書き込みに失敗 error={}", written.error());
      return;
    }
    conn.drain_for(limits.drain);
  }

  void refuse(const CmdError& error) { write_single_reply(error_reply_frame(error)); }

  void run() {
    Admission admission{counted ? &server : nullptr};
    auto first = conn.read_line_until(limits.line_bytes, Clock::now() + limits.line_wait);
    if (counted && first.status != LineStatus::Timeout && first.status != LineStatus::Eof &&
        first.status != LineStatus::Error) {
      admission.server = nullptr;  // start_serving has stopped counting it as waiting
      if (!server.start_serving()) {
        logging::warn(kServe, "CLI: 接続が多すぎるため断りました max={}", limits.max_connections);
        return refuse(too_many_connections());
      }
      admission.server = &server;
      admission.serving = true;
    }
    switch (first.status) {
      case LineStatus::Timeout:
        logging::warn(kServe, "CLI スクラッチ追加: 要求が時間内に届かないため切断しました secs={}",
                      std::chrono::duration_cast<std::chrono::seconds>(limits.line_wait).count());
        return;
      case LineStatus::Error:
        logging::warn(kServe, "CLI スクラッチ追加: 要求の読み取りに失敗 error={}", first.error);
        return;
      case LineStatus::Eof:
        logging::debug(kServe, "CLI: 空の接続を閉じました");
        return;
      case LineStatus::TooLong:
        logging::warn(kServe, "CLI: 要求が上限を超えたため断りました bytes={}", first.text.size());
        refuse(CmdError::make("requestTooLarge", "one request line is over " + std::to_string(limits.line_bytes) + " bytes")
                   .with_hint("pass fewer arguments per call"));
        return;
      case LineStatus::Partial:
        return launch_request(first.text);
      case LineStatus::Line:
        break;
    }
    const std::string line = strip_cr(first.text);
    auto parsed = json::parse_strict(line);
    if (!parsed) {
      // A key given twice still makes a frame; a command frame refuses it
      // (a reply, never silence), the other kinds read the last value.
      auto loose = loose_parse(line);
      if (loose.is_discarded() || !loose.is_object() || !loose.contains("kind"))
        return not_strict_json(line, parsed.error());
      if (loose["kind"] == "cmd") return refuse(CmdError::make("badArgs", "bad command frame: " + parsed.error()));
      parsed = std::move(loose);
    }
    if (!parsed->is_object() || !parsed->contains("kind")) return launch_request(first.text + "\n");
    const auto& kind = (*parsed)["kind"];
    if (kind == "cmd") return command(*parsed, first.text.size() + 1);
    if (kind == "api" && server.context_.api) return api(*parsed);
    write_single_reply(api_failure("badRequest", "unknown frame kind: " +
                                                     (kind.is_string() ? kind.get<std::string>() : "(not a string)")));
  }

  // The line read as "last key wins", for a frame the strict reading refused;
  // nothing deeper than the strict reading takes, which would reach the
  // recursive copying and writing of a frame.
  static json::Json loose_parse(const std::string& line) {
    if (json::nests_deeper_than(line, json::kMaxStrictNesting)) return json::Json(json::Json::value_t::discarded);
    return json::Json::parse(line, nullptr, /*allow_exceptions=*/false);
  }

  // A line that is not strict JSON is no request of any kind (launch requests
  // are strict JSON objects too): the peer is told why instead of being cut off.
  void not_strict_json(const std::string& line, const std::string& error) {
    logging::warn(kServe, "CLI: 要求の行が JSON として読めないため断りました error={}", error);
    auto loose = loose_parse(line);
    if (!loose.is_discarded() && loose.is_object()) {
      auto kind = loose.find("kind");
      if (kind != loose.end() && *kind == "cmd") return refuse(CmdError::make("badArgs", "bad command frame: " + error));
    }
    write_single_reply(api_failure("badRequest", "the request line is not valid JSON: " + error));
  }

  void launch_request(const std::string& text) {
    if (server.context_.launch) server.context_.launch(text);
  }

  void api(const json::Json& o) {
    auto v = o.find("v");
    if (v == o.end() || !v->is_number_unsigned())
      return write_single_reply(api_failure("badRequest", "missing api version (v)"));
    if (v->get<std::uint64_t>() != 1)
      return write_single_reply(api_failure("unsupportedVersion", "api version " + std::to_string(v->get<std::uint64_t>()) +
                                                                      " is not supported (this Orvane speaks up to 1)"));
    auto method = o.find("method");
    if (method == o.end() || !method->is_string()) return write_single_reply(api_failure("badRequest", "missing method"));
    SortedJson params = SortedJson::object();
    if (auto p = o.find("params"); p != o.end() && !p->is_null()) {
      if (!p->is_object()) return write_single_reply(api_failure("badParams", "params must be an object"));
      params = to_sorted(*p);
    }
    write_single_reply(api_line(server.context_.api(method->get<std::string>(), params)));
  }

  void command(const json::Json& o, std::size_t first_line_bytes) {
    auto request = parse_cmd_request(o);
    if (!request) return refuse(CmdError::make("badArgs", "bad command frame: " + request.error()));
    if (request->v != 1)
      return refuse(CmdError::make("unsupportedVersion", "api version " + std::to_string(request->v) +
                                                             " is not supported (this Orvane speaks up to 1)"));
    BufferedBytes held(server.buffered_, limits.buffered_bytes);
    if (request->more && !collect_continuations(*request, first_line_bytes, held)) return;
    execute(std::move(*request));
  }

  // A request is as large as the bytes it sent; the memory its references
  // take once read (a line of empty references is small on the wire but many
  // times larger in memory) counts against what the server holds for all.
  bool collect_continuations(CmdRequest& request, std::size_t total, BufferedBytes& held) {
    std::size_t memory = held_memory(request);
    if (!held.take(memory))
      return reject_busy();
    return read_continuations(request, total, held);
  }

  bool reject_busy() {
    CmdError error = CmdError::make("busy", "the program is holding too many large requests")
                         .with_hint("wait a moment, then run the command again");
    logging::warn(kServe, "CLI: 参照の続き行を受け付けられないため断りました (何も実行しません) code={} message={}", error.code,
                  error.message);
    refuse(error);
    return false;
  }

  bool read_continuations(CmdRequest& request, std::size_t total, BufferedBytes& held) {
    auto abandon = [](const std::string& reason) {
      logging::warn(kServe, "CLI: 参照の続き行を読み終える前に接続が切れました (何も実行しません) reason={}", reason);
      return false;
    };
    auto reject = [this](CmdError error) {
      logging::warn(kServe, "CLI: 参照の続き行を受け付けられないため断りました (何も実行しません) code={} message={}", error.code,
                    error.message);
      refuse(error);
      return false;
    };
    bool more = true;
    while (more) {
      auto line = conn.read_line_until(limits.line_bytes, Clock::now() + limits.line_wait);
      switch (line.status) {
        case LineStatus::Timeout:
          return abandon("no continuation line arrived for " +
                         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limits.line_wait).count()) +
                         " seconds");
        case LineStatus::Error:
          return abandon("could not read a continuation line (" + line.error + ")");
        case LineStatus::Eof:
          return abandon("the connection closed before the last continuation line");
        case LineStatus::Partial:
          return abandon("the connection closed in the middle of a continuation line (" +
                         std::to_string(line.text.size()) + " bytes)");
        case LineStatus::TooLong:
          return reject(CmdError::make("badArgs", "one continuation line is over " + std::to_string(limits.line_bytes) + " bytes"));
        case LineStatus::Line:
          break;
      }
      auto refs = parse_refs_line(strip_cr(line.text));
      if (!refs) return reject(CmdError::make("badArgs", "bad continuation line: " + refs.error()));
      total += line.text.size() + 1;
      // Counted before the list grows (growing doubles its slots), so the
      // budget is never overrun even for a moment.
      const std::size_t slots_now = request.refs.capacity();
      const std::size_t count = request.refs.size() + refs->refs.size();
      const std::size_t slots = count > slots_now ? std::max(count, 2 * slots_now) : slots_now;
      std::size_t added = (slots - slots_now) * sizeof(std::string);
      for (const auto& r : refs->refs) added += text_heap_bytes(r);
      if (total > limits.request_bytes)
        return reject(CmdError::make("badArgs", "the request is over " + std::to_string(limits.request_bytes) + " bytes in total")
                          .with_hint("pass fewer references per call"));
      if (!held.take(added)) return reject_busy();
      request.refs.reserve(slots);
      for (auto& r : refs->refs) request.refs.push_back(std::move(r));
      more = refs->more;
    }
    return true;
  }

  void execute(CmdRequest request) {
    CommandHandler& handler = *server.context_.commands;
    const bool needs_slot = handler.is_list_command(request);
    if (needs_slot && !server.take_slot()) {
      logging::warn(kServe, "CLI: 流しの処理枠が埋まっているため busy を返しました max={}", limits.stream_slots);
      return refuse(CmdError::make("busy", std::to_string(limits.stream_slots) + " long lists are already being sent")
                        .with_hint("wait a moment, then run the command again"));
    }
    struct SlotGuard {
      ConnectionServer* s;
      ~SlotGuard() {
        if (s) s->release_slot();
      }
    } slot{needs_slot ? &server : nullptr};

    // Once a write failed, the reader is gone: later writes fail at once
    // instead of waiting out the stall limit again.
    bool failed = false;
    ChunkWriter writer = [this, &failed](std::string_view bytes) -> Result<void, std::string> {
      if (failed) return unexpected(std::string("Broken pipe"));
      auto written = conn.write_all_within(bytes, limits.stall);
      if (!written) {
        failed = true;
        logging::warn(kLog, "CLI: 応答の書き込みが進まないため打ち切ります (読み手の切断) error={}", written.error());
      }
      return written;
    };
    run_command_job(handler, request, writer);
    if (!failed) {
      conn.shutdown_write();
      conn.drain_for(limits.drain);
    }
  }

  void run_command_job(CommandHandler& handler, const CmdRequest& request, ChunkWriter& writer) {
    FrameSink sink(writer, limits.heartbeat);
    sink.set_cancel_check([this] { return conn.peer_closed() || cancel_line_arrived(conn); });
    CmdReply reply(sink);
    Result<void, CmdError> outcome;
    try {
      outcome = handler.handle(request, reply);
    } catch (const std::exception& e) {
      // A failed handler still answers: a reader must never take silence for success.
      logging::warn(kLog, "CLI: コマンドの実行スレッドが異常終了しました error={}", e.what());
      outcome = unexpected(CmdError::make("internal", std::string("internal error: ") + e.what()));
    }
    std::optional<CmdError> disconnected;
    auto finish = [&](const std::string& frame) {
      if (auto w = sink.finish_frame(frame); !w) disconnected = disconnected_error(w.error());
    };
    if (outcome) {
      if (reply.state() == CmdReply::State::Nothing) {
        finish(error_reply_frame(CmdError::make("internal", "the command produced no reply")));
      } else if (reply.state() == CmdReply::State::List) {
        if (auto flushed = reply.flush_list_frame(); !flushed) {
          disconnected = flushed.error();
        } else {
          SortedJson end = reply.end_fields();
          end["count"] = reply.items_sent();
          end["end"] = true;
          finish(dump_compact(end) + "\n");
        }
      }
    } else if (outcome.error().code == "disconnected") {
      disconnected = outcome.error();
    } else if (reply.state() == CmdReply::State::List) {
      if (auto flushed = reply.flush_list_frame(); !flushed)
        disconnected = flushed.error();
      else
        finish(error_end_frame(outcome.error()));
    } else if (reply.state() == CmdReply::State::Single) {
      // The reply went out before the failure; a second frame would break the protocol.
      logging::warn(kLog, "CLI: 応答の後にコマンドが失敗しました code={} message={}", outcome.error().code, outcome.error().message);
    } else {
      finish(error_reply_frame(outcome.error()));
    }
    if (disconnected)
      logging::warn(kLog, "CLI: 応答を最後まで送れませんでした (読み手が切断) code={} message={}", disconnected->code,
                    disconnected->message);
    sink.stop();
  }
};

ConnectionServer::ConnectionServer(ServeContext context) : context_(std::move(context)) {}

ConnectionServer::~ConnectionServer() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return connections_ == 0; });
}

bool ConnectionServer::take_slot() {
  std::size_t now = slots_in_use_.load();
  do {
    if (now >= context_.limits.stream_slots) return false;
  } while (!slots_in_use_.compare_exchange_weak(now, now + 1));
  return true;
}

void ConnectionServer::release_slot() {
  std::size_t now = slots_in_use_.load();
  while (now > 0 && !slots_in_use_.compare_exchange_weak(now, now - 1)) {
  }
}

void ConnectionServer::serve_here_for_tests(platform::SocketConnection& connection) {
  Impl{*this, connection, context_.limits}.run();
}

bool ConnectionServer::start_serving() {
  std::lock_guard lock(mutex_);
  --waiting_;
  if (serving_ >= context_.limits.max_connections) return false;
  ++serving_;
  return true;
}

void ConnectionServer::leave(bool serving) {
  std::lock_guard lock(mutex_);
  --(serving ? serving_ : waiting_);
}

void ConnectionServer::serve(platform::SocketConnection connection) {
  {
    std::lock_guard lock(mutex_);
    if (waiting_ >= context_.limits.max_waiting) {
      logging::warn(kServe, "CLI: 要求を待つ接続が多すぎるため断りました max={}", context_.limits.max_waiting);
      (void)connection.write_all_within(error_reply_frame(too_many_connections()), std::chrono::milliseconds(100));
      return;
    }
    ++connections_;
    ++waiting_;
  }
  auto done = [this] {
    std::lock_guard lock(mutex_);
    --connections_;
    idle_.notify_all();
  };
  try {
    std::thread([this, done, conn = std::move(connection)]() mutable {
      Impl{*this, conn, context_.limits, true}.run();
      conn.close();
      done();
    }).detach();
  } catch (const std::system_error& e) {
    logging::warn(kServe, "CLI: 接続のスレッドを起こせません error={}", e.what());
    leave(false);
    done();
  }
}

}  // namespace orvane::cli
