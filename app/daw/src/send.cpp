// The send itself: registration for cancellation, the host check, the
// payload, and the exchange with the extension under the send lock.
#include <uuid/uuid.h>

#include <chrono>
#include <algorithm>
#include <cmath>

#include "base/logging.h"
#include "daw/send.h"
#include "daw/silence.h"

namespace orvane::daw {
namespace {

constexpr std::string_view kLog = "orvane::daw";

std::string dash_if_none(const std::optional<std::string>& v) { return v ? *v : "-"; }

struct SendReplyRead {
  std::uint64_t placed = 0;
  json::Json failed = json::Json::array();
  std::vector<std::string> warnings;
  bool replaced = false;
};

// Missing fields keep the defaults of SendReplyRead, but a field of the wrong type rejects the
// whole reply, which ext_send then reports as ExtFailed.
Result<SendReplyRead, std::string> read_send_reply(const WireJson& r) {
  SendReplyRead out;
  if (auto it = r.find("placed"); it != r.end()) {
    // Values such as -1 and 2.0 are refused here, and the message shows what was received.
    if (!it->is_number_unsigned()) return unexpected("placed: expected a non-negative integer, got " + it->dump());
    out.placed = it->get<std::uint64_t>();
  }
  if (auto it = r.find("failed"); it != r.end()) {
    if (!it->is_array()) return unexpected(std::string("failed: expected an array"));
    for (const auto& f : *it) {
      std::string path, reason;
      // An entry may be an array of path and reason or an object with those keys. In an array a
      // non-string part is left empty, so ["a.wav", 5] gives path a.wav and no reason, while three
      // elements fall through to the error below. In an object a non-string path or reason is an
      // error.
      if (f.is_array() && f.size() <= 2) {
        if (f.size() > 0 && f[0].is_string()) path = f[0].get<std::string>();
        if (f.size() > 1 && f[1].is_string()) reason = f[1].get<std::string>();
      } else if (f.is_object()) {
        auto p = f.find("path");
        auto q = f.find("reason");
        if ((p != f.end() && !p->is_string()) || (q != f.end() && !q->is_string())) {
          return unexpected(std::string("failed: path and reason must be strings"));
        }
        if (p != f.end()) path = p->get<std::string>();
        if (q != f.end()) reason = q->get<std::string>();
      } else {
        return unexpected(std::string("failed: expected objects"));
      }
      // Both forms leave here as the same object, so readers of the result need to know only one
      // shape.
      json::Json item = json::Json::object();
      item["path"] = path;
      item["reason"] = reason;
      out.failed.push_back(item);
    }
  }
  if (auto it = r.find("warnings"); it != r.end()) {
    if (!it->is_array()) return unexpected(std::string("warnings: expected an array"));
    for (const auto& w : *it) {
      if (!w.is_string()) return unexpected(std::string("warnings: expected strings"));
      out.warnings.push_back(w.get<std::string>());
    }
  }
  if (auto it = r.find("replaced"); it != r.end()) {
    if (!it->is_boolean()) return unexpected(std::string("replaced: expected a boolean"));
    out.replaced = it->get<bool>();
  }
  return out;
}

struct ExtSendResult {
  json::Json reply;
  std::uint64_t placed = 0;
  std::optional<std::uint32_t> host_pid;
};

// The hello comes first, so a failed greeting ends the send before the payload goes out; it also
// supplies the version and process id used later. Items the extension could not place do not make
// this an error: they are logged and returned in the failed list next to placed.
Result<ExtSendResult, DawCommandError> ext_send(const std::string& endpoint, const std::string& launcher,
                                                const SendPayload& payload, int timeout) {
  auto hello = ext_hello(endpoint, launcher);
  if (!hello) return unexpected(command_error_from_ext(hello.error()));
  auto reply = ext_call(endpoint, WireJson{{"v", 1}, {"op", "send"}, {"payload", payload_to_wire(payload)}}, timeout);
  if (!reply) return unexpected(command_error_from_ext(reply.error()));
  auto read = read_send_reply(*reply);
  if (!read) {
    ExtError e;
    e.kind = ExtError::Kind::Reply;
    e.message = "送りの応答の形が違います: " + read.error();
    return unexpected(command_error_from_ext(e));
  }
  if (read->failed.empty()) {
    logging::info(kLog, "DAW 連携: 送りました ticket={} count={} placed={} ext={}", payload.ticket, payload.items.size(),
                  read->placed, hello->ext_version);
  } else {
    logging::warn(kLog, "DAW 連携: 置けなかったものがあります ticket={} count={} placed={} failed={} first={}",
                  payload.ticket, payload.items.size(), read->placed, read->failed.size(), read->failed[0].dump());
  }
  for (const auto& w : read->warnings) logging::warn(kLog, "DAW 連携: 拡張からの注意 ticket={} warning={}", payload.ticket, w);
  json::Json out = json::Json::object();
  out["ticket"] = payload.ticket;
  out["count"] = payload.items.size();
  out["placed"] = read->placed;
  out["failed"] = read->failed;
  out["warnings"] = read->warnings;
  // Empty at this point; send_to_daw fills it in, because the notices are held there.
  out["stripNotices"] = json::Json::array();
  out["replaced"] = read->replaced;
  return ExtSendResult{out, read->placed, hello->host_pid};
}

}  // namespace

// Adding an id that is already registered replaces its flag. The mutex lets cancel arrive from
// another thread while sends register and end.
void DawSendJobs::add(const std::string& job_id, Flag flag) {
  std::lock_guard lock(mutex_);
  jobs_[job_id] = std::move(flag);
}

void DawSendJobs::remove(const std::string& job_id, const Flag& flag) {
  std::lock_guard lock(mutex_);
  auto it = jobs_.find(job_id);
  // A second send may have registered the same id meanwhile, and the entry then holds its flag.
  // The first send must leave that entry alone, or the second could no longer be cancelled.
  if (it != jobs_.end() && it->second == flag) jobs_.erase(it);
}

// Raises the flag and returns without waiting for the send to stop. False means that no send is
// registered under the id.
bool DawSendJobs::cancel(const std::string& job_id) {
  std::lock_guard lock(mutex_);
  auto it = jobs_.find(job_id);
  if (it == jobs_.end()) return false;
  it->second->store(true);
  logging::record(logging::Level::Info, kLog, "DAW 連携: 送りの取り消しを受けました", {{"job_id", job_id}});
  return true;
}

// An event that cannot be delivered is logged and dropped, so progress display cannot make a send
// fail.
void emit_send_progress(const std::function<Result<void, std::string>(const json::Json&)>& emit,
                        const json::Json& record) {
  if (auto sent = emit(record); !sent) {
    logging::record(logging::Level::Warn, kLog, "DAW 連携: 進み具合のイベントを送れませんでした", {{"error", sent.error()}});
  }
}

// The result is "t-" and 32 hex digits, two per byte with the high half first: byte 0xa3 adds a3.
std::string make_ticket() {
  uuid_t id;
  uuid_generate_random(id);
  static const char* hex = "0123456789abcdef";
  std::string out = "t-";
  for (unsigned char b : id) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

DawCommandError command_error_from_ext(const ExtError& e) {
  switch (e.kind) {
    case ExtError::Kind::Connect: return {DawErrorCode::ExtNotConnected, e.text()};
    case ExtError::Kind::Timeout: return {DawErrorCode::ExtTimeout, e.text()};
    case ExtError::Kind::Version: return {DawErrorCode::ExtOutdated, e.text()};
    case ExtError::Kind::Reply: return {DawErrorCode::ExtFailed, e.text()};
    // Only forbidden_destination has an error code of its own here; other codes share ExtFailed.
    // The message "no track" with code bad_arg becomes "no track (bad_arg)", and a blank message
    // falls back to e.text().
    case ExtError::Kind::Failed: {
      const DawErrorCode code =
          e.code == "forbidden_destination" ? DawErrorCode::ExtForbiddenDestination : DawErrorCode::ExtFailed;
      const bool blank = e.message.find_first_not_of(" \t\r\n") == std::string::npos;
      return {code, blank ? e.text() : e.message + " (" + e.code + ")"};
    }
  }
  // Reached only by a kind that matches none of the cases above.
  return {DawErrorCode::ExtFailed, e.text()};
}

// Runs in two stages: the payload is built and silence detected without the send lock, then the
// exchange with the extension happens under it. An error before the exchange leaves the extension
// untouched by this send.
Result<json::Json, DawCommandError> send_to_daw(SendDeps& deps, const SendRequest& req) {
  const auto started = std::chrono::steady_clock::now();
  if (req.items.empty()) return unexpected(DawCommandError{DawErrorCode::NoItems, "送る項目がありません"});
  if (!deps.jobs) return unexpected(DawCommandError{DawErrorCode::Io, "DAW 連携の状態が初期化されていません"});
  auto flag = std::make_shared<std::atomic<bool>>(false);
  struct Guard {
    DawSendJobs* jobs;
    std::optional<std::string> id;
    DawSendJobs::Flag flag;
    // Unregisters the job on every way out, including the early returns below. The guard exists
    // before add is called, so no return can leave the id behind.
    ~Guard() {
      if (id) jobs->remove(*id, flag);
    }
  } guard{deps.jobs, req.job_id, flag};
  if (req.job_id) deps.jobs->add(*req.job_id, flag);
  if (!deps.sounds) return unexpected(DawCommandError{DawErrorCode::Io, std::string(kNoDbText)});

  std::optional<std::string> stored_target;
  if (auto it = deps.prefs.find("sendTarget"); it != deps.prefs.end() && it->is_string()) stored_target = it->get<std::string>();
  // A stored target of none refuses the send even when the request names reaper. Other stored
  // values do not stop it, as long as the request names no other host.
  if ((stored_target && *stored_target == "none") || (req.host && *req.host != "reaper")) {
    const std::string text = "送る先の DAW がありません (指定: " + dash_if_none(req.host) + ", 保存: " +
                             dash_if_none(stored_target) + ")";
    logging::warn(kLog, "DAW 連携: 送る先の DAW がありません {}", text);
    return unexpected(DawCommandError{DawErrorCode::NoSendTarget, text});
  }
  const DawHost& host = *find_daw_host("reaper");
  const std::string ticket = make_ticket();
  auto payload = build_send_payload(*deps.sounds, req, deps.prefs, ticket);
  ORVANE_TRY(payload);
  std::string launcher = deps.launcher;
  if (launcher.empty()) {
    auto path = cli_exe_path();
    if (!path) return unexpected(DawCommandError{DawErrorCode::Io, path.error()});
    launcher = *path;
  }
  const auto prepared_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  if (prepared_ms >= 50) {
    logging::warn(kLog, "DAW 連携: 送りの準備に時間がかかりました ms={} count={}", prepared_ms, payload->items.size());
  }
  std::vector<StripNotice> notices;
  if (req.whole) {
    // Settings in the request win over the stored stripSilence, and the two are not merged. With
    // neither, an empty object goes to resolve_silence_settings.
    json::Json strip = json::Json::object();
    if (req.strip_silence && req.strip_silence->is_object()) {
      strip = *req.strip_silence;
    } else if (auto it = deps.prefs.find("stripSilence"); it != deps.prefs.end() && it->is_object()) {
      strip = *it;
    }
    std::optional<int> last_percent;
    const auto progress = [&](double ratio) {
      // Progress is reported once per whole percent: 0.421 and 0.429 both give 42, so the second
      // is dropped. last_percent starts unset, which lets a first report of 0 through.
      const int percent = static_cast<int>(std::clamp(ratio, 0.0, 1.0) * 100);
      if (!req.job_id || !deps.progress || last_percent == percent) return;
      last_percent = percent;
      json::Json record = json::Json::object();
      record["jobId"] = *req.job_id;
      record["phase"] = "detect";
      record["ratio"] = ratio;
      deps.progress(record);
    };
    auto detected = detect_send_silence(payload->items, resolve_silence_settings(strip), *flag, progress);
    if (!detected) {
      logging::info(kLog, "DAW 連携: 送りを取り消しました ticket={} message={}", ticket, detected.error().message);
      return unexpected(detected.error());
    }
    notices = std::move(*detected);
    // The size is checked after detection, which is handed the payload's items, and before
    // anything is sent.
    if (auto size = check_payload_size(*payload); !size) return unexpected(size.error());
  }
  // Held to the end of the function, so sends sharing these jobs reach the extension one at a
  // time. Detection is finished by now, so a long one does not hold up the others. The place phase
  // is reported only once the lock is held, not while waiting for it.
  std::lock_guard lock(deps.jobs->send_lock());
  if (req.job_id && deps.progress) {
    json::Json record = json::Json::object();
    record["jobId"] = *req.job_id;
    record["phase"] = "place";
    record["ratio"] = nullptr;
    deps.progress(record);
  }
  const std::string endpoint = deps.endpoint.empty() ? ext_endpoint_name(host) : deps.endpoint;
  // A send with the replace_drop option gets the longer timeout, 135 instead of 15.
  const int timeout = payload->options.contains("replace_drop") ? 135 : 15;
  auto sent = ext_send(endpoint, launcher, *payload, timeout);
  if (sent) {
    json::Json list = json::Json::array();
    for (const auto& n : notices) {
      json::Json notice = json::Json::object();
      notice["name"] = n.name;
      notice["kind"] = n.kind;
      list.push_back(notice);
    }
    sent->reply["stripNotices"] = list;
  }
  if (!sent) {
    logging::warn(kLog, "DAW 連携: 送れませんでした ticket={} host={} code={} message={}", ticket, host.id,
                  text_form(sent.error().code), sent.error().message);
    return unexpected(sent.error());
  }
  // contains has to come first, since operator[] on a non-const object would add a missing
  // sendOptions as null.
  const json::Json* sopt = deps.prefs.contains("sendOptions") ? &deps.prefs["sendOptions"] : nullptr;
  const bool focus = sopt && sopt->is_object() && sopt->contains("focusReaper") && (*sopt)["focusReaper"].is_boolean() &&
                     (*sopt)["focusReaper"].get<bool>();
  // By now the items are placed, so a missing process id or a window that cannot be raised is only
  // logged, and the reply is still returned as a success.
  if (focus && sent->placed > 0) {
    std::string why;
    if (!sent->host_pid) {
      why = "the DAW did not tell its process id";
    } else if (auto raised = deps.bring_to_front(*sent->host_pid); !raised) {
      why = raised.error();
    }
    if (!why.empty()) logging::warn(kLog, "DAW 連携: DAW を前面に出せませんでした host={} why={}", host.id, why);
  }
  return std::move(sent->reply);
}

}  // namespace orvane::daw
