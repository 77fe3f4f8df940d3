// Parsing, checking, holding and emitting launch requests.
#include "scratch_cli/launch_requests.h"

#include <filesystem>

#include "base/logging.h"

namespace orvane::scratch_cli {
namespace {

// Turns one line of JSON into a launch request, checks its path and passes it to the front-end. A
// request goes from receive through the parser to submit and queue_; delivery_loop takes it up on
// its own thread and gives the outcome to hold_, which calls emit once the page listens.
// queue_mutex_ guards the queue, the counter and the stop flag, while emit_mutex_ guards the
// emitter and its count. Neither is held while the file system is asked or the front-end is
// called, so a slow page cannot stall submit.
constexpr std::string_view kLog = "orvane::scratch_cli";
constexpr std::size_t kLineLimit = 65536;

// Absent gives an empty optional, which the caller reads as false. An explicit null is an error
// here, unlike `range`, where null counts as absent.
Result<std::optional<bool>, std::string> optional_bool(const json::Json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end()) return std::optional<bool>();
  if (!it->is_boolean()) return unexpected("invalid type for `" + std::string(key) + "`, expected a boolean");
  return std::optional<bool>(it->get<bool>());
}

}  // namespace

// Reads up to the first line feed and ignores what follows it. The first problem found ends the
// parse, and members with unknown names pass without an error.
Result<ScratchCliRequest, std::string> parse_scratch_cli_request(std::string_view text) {
  auto nl = text.find('\n');
  // The line feed is the proof that the line arrived whole, so even complete JSON is refused
  // without it. The size reported is in bytes, not characters.
  if (nl == std::string_view::npos)
    return unexpected("行が閉じていません (受信 " + std::to_string(text.size()) + " バイト。上限 " + std::to_string(kLineLimit) + " バイト)");
  std::string_view line = text.substr(0, nl);
  // A bare "\r\n" counts as an empty request too, instead of failing later as bad JSON.
  if (line.find_first_not_of(" \t\r") == std::string_view::npos) return unexpected(std::string("空の要求です"));
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  auto fail = [](const std::string& why) { return unexpected("JSON として解釈できません: " + why); };
  auto parsed = json::parse_strict(line);
  if (!parsed) return fail(parsed.error());
  const auto& o = *parsed;
  if (!o.is_object()) return fail("expected an object");
  ScratchCliRequest r;
  // Presence and type are both settled here, so the plain reads after the loop cannot fail.
  for (const char* key : {"path", "action"}) {
    auto it = o.find(key);
    if (it == o.end()) return fail("missing field `" + std::string(key) + "`");
    if (!it->is_string()) return fail("invalid type for `" + std::string(key) + "`, expected a string");
  }
  r.path = o["path"].get<std::string>();
  r.action = o["action"].get<std::string>();
  if (r.action != "find-similar" && r.action != "show-in-library")
    return fail("unknown variant `" + r.action + "`, expected `find-similar` or `show-in-library`");
  if (auto range = o.find("range"); range != o.end() && !range->is_null()) {
    // -1, 1.5 and "1" are all refused as a start, while 0 passes.
    if (!range->is_object() || !range->contains("startMs") || !(*range)["startMs"].is_number_unsigned())
      return fail("invalid `range`, expected {\"startMs\": n}");
    CliRange cr{(*range)["startMs"].get<std::uint64_t>(), std::nullopt};
    // An absent or null end leaves the range open: {"startMs":1500,"endMs":null} gives start 1500
    // and no end.
    if (auto end = range->find("endMs"); end != range->end() && !end->is_null()) {
      if (!end->is_number_unsigned()) return fail("invalid type for `endMs`, expected a non-negative integer");
      cr.end_ms = end->get<std::uint64_t>();
    }
    r.range = cr;
  }
  for (auto [key, into] : {std::pair{"deleteSource", &r.delete_source}, std::pair{"deleteSourceDir", &r.delete_source_dir},
                           std::pair{"noFocus", &r.no_focus}}) {
    auto value = optional_bool(o, key);
    if (!value) return fail(value.error());
    *into = value->value_or(false);
  }
  return r;
}

LaunchEntry accepted_entry(const ScratchCliRequest& r) {
  LaunchEntry e;
  e.request = {{"path", r.path}, {"action", r.action}};
  if (r.range) {
    e.request["range"] = {{"startMs", r.range->start_ms}};
    if (r.range->end_ms) e.request["range"]["endMs"] = *r.range->end_ms;
  }
  // The window deletes a source only behind its own fence (a file in the
  // temporary folder, outside every library), so the options pass on as asked.
  if (r.delete_source) e.request["deleteSource"] = true;
  if (r.delete_source_dir) e.request["deleteSourceDir"] = true;
  if (r.no_focus) e.request["noFocus"] = true;
  return e;
}

// The request member stays unfilled; launch_event tests `rejected` first and then reads the reason
// alone.
LaunchEntry rejected_entry(std::string reason) {
  LaunchEntry e;
  e.rejected = true;
  e.reason = std::move(reason);
  return e;
}

std::pair<std::string, json::Json> launch_event(const LaunchEntry& entry) {
  if (entry.rejected) return {"scratch-cli-rejected", json::Json{{"reason", entry.reason}}};
  // The window reads the members in this order.
  json::Json payload = json::Json::object();
  // A new request member must be added to this list as well, or it never reaches the window. Going
  // through text rebuilds each value as json::Json.
  for (const char* key : {"path", "action", "range", "deleteSource", "deleteSourceDir", "noFocus"})
    if (entry.request.contains(key)) payload[key] = json::Json::parse(entry.request[key].dump());
  return {"scratch-cli-request", payload};
}

LaunchDelivery::LaunchDelivery()
    : hold_([this](const LaunchEntry& entry) { emit(entry); }, [] { return std::chrono::steady_clock::now(); }) {
  // Started in the body, when every member the loop uses exists. The loop may run before thread_
  // is assigned, so it must not read thread_.
  auto started = NamedThread::spawn("orvane-cli-legacy", [this] { delivery_loop(); });
  if (!started) {
    // Without the thread every later request is dropped (and said so) by submit.
    logging::record(logging::Level::Warn, "orvane::scratch_cli::serve",
                    "CLI スクラッチ追加: 配送スレッドを作れません (意図フラグは届きません)", {{"error", started.error().message}});
    return;
  }
  thread_ = std::move(*started);
}

LaunchDelivery::~LaunchDelivery() {
  {
    // Set under the lock, so the loop cannot miss it between testing its condition and going to
    // sleep. Requests still queued are dropped; one already being checked is finished before the
    // join returns.
    std::lock_guard lock(queue_mutex_);
    stopping_ = true;
  }
  queue_signal_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void LaunchDelivery::receive(std::string_view text) {
  auto parsed = parse_scratch_cli_request(text);
  if (!parsed) {
    logging::warn("orvane::scratch_cli::serve", "CLI スクラッチ追加: 要求を解釈できないため切断しました reason={}", parsed.error());
    return;
  }
  submit(std::move(*parsed));
}

void LaunchDelivery::submit(ScratchCliRequest request) {
  std::lock_guard lock(queue_mutex_);
  // With 1024 requests waiting, the newcomer is dropped and the queue stays as it was.
  if (!thread_.joinable() || queue_.size() >= kMaxQueued) {
    logging::warn("orvane::scratch_cli::serve", "CLI スクラッチ追加: 配送スレッドが止まっているため要求を捨てました");
    return;
  }
  queue_.push_back(std::move(request));
  // The loop and wait_idle_for_tests sleep on the same signal, so waking just one could wake the
  // wrong one.
  queue_signal_.notify_all();
}

bool LaunchDelivery::wait_idle_for_tests(std::chrono::milliseconds limit) {
  std::unique_lock lock(queue_mutex_);
  return queue_signal_.wait_for(lock, limit, [this] { return queue_.empty() && checking_ == 0; });
}

void LaunchDelivery::delivery_loop() {
  std::unique_lock lock(queue_mutex_);
  while (true) {
    queue_signal_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    ScratchCliRequest request = std::move(queue_.front());
    queue_.pop_front();
    // Counted under the same lock as the pop, so a request is always visible either in queue_ or
    // in checking_.
    ++checking_;
    lock.unlock();
    std::filesystem::path path(request.path);
    if (!path.is_absolute()) {
      logging::warn(kLog, "CLI スクラッチ追加: 絶対パスではない要求を拒否しました path={}", request.path);
      hold_.hold_or_emit(rejected_entry("not-absolute"));
    } else {
      // Works on the text alone: "/t/a/../b.wav" becomes "/t/b.wav" even when /t/a does not exist.
      std::string normal = path.lexically_normal().string();
      // Normalising keeps a final slash, so "/t/b.wav/" is cut to "/t/b.wav"; the size test spares
      // the root "/".
      if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
      std::error_code ec;
      // Follows symbolic links, so a link to a regular file is accepted. The error_code form
      // reports failure without throwing, which would end the process on this thread.
      auto status = std::filesystem::status(normal, ec);
      // A FIFO or a device would block the window's reader: only a regular file goes on.
      if (ec || !std::filesystem::is_regular_file(status)) {
        logging::warn(kLog, "CLI スクラッチ追加: 指定されたファイルが見つかりません path={}", normal);
        hold_.hold_or_emit(rejected_entry("not-found"));
      } else {
        request.path = normal;
        hold_.hold_or_emit(accepted_entry(request));
      }
    }
    lock.lock();
    // Lowered only after the entry was handed to hold_, so an idle queue means its outcome is
    // already held or emitted.
    --checking_;
    queue_signal_.notify_all();
  }
}

void LaunchDelivery::emit(const LaunchEntry& entry) {
  Emit emit_fn;
  {
    std::lock_guard lock(emit_mutex_);
    // Copied so that the call below runs without the lock. The count goes up before sending, so it
    // includes entries whose sending fails; those are logged and not tried again.
    emit_fn = emit_;
    ++emitted_;
  }
  if (!emit_fn) return;
  auto [event, payload] = launch_event(entry);
  if (auto sent = emit_fn(event, payload); !sent)
    logging::warn(kLog, "CLI スクラッチ追加: フロントへの emit に失敗 error={} kind={}", sent.error(), entry.kind());
}

void LaunchDelivery::ready(Emit emit_fn) {
  std::size_t before;
  {
    std::lock_guard lock(emit_mutex_);
    // Must be in place before hold_ opens, because the release calls emit, which drops an entry
    // when there is no emitter.
    emit_ = std::move(emit_fn);
    before = emitted_;
  }
  hold_.front_end_ready();
  std::size_t count;
  {
    std::lock_guard lock(emit_mutex_);
    count = emitted_ - before;
  }
  if (count > 0) logging::info(kLog, "CLI スクラッチ追加: 保留していた要求を配送しました count={}", count);
}

void LaunchDelivery::page_load_started(std::string_view label) {
  if (label != "main") return;
  // emit_ keeps the old emitter; holding rests on hold_ alone until the next ready replaces it.
  hold_.page_load_started();
  logging::debug(kLog, "CLI スクラッチ追加: WebView の読み込み開始を検知、配送を保留に戻します");
}

}  // namespace orvane::scratch_cli
