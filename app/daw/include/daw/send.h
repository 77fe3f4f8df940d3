#pragma once
// Sending sounds to REAPER: the front-end's request, the payload the
// extension reads, the registry of running sends, and the send itself
// (hello, then one send request, under the send lock).
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "base/strict_json.h"
#include "daw/bring_to_front.h"
#include "daw/errors.h"
#include "daw/ext_client.h"
#include "daw/sound_records.h"

namespace orvane::daw {

struct SendItem {
  std::uint32_t library_id = 0;  // 0: file_id is a scratch item's id
  std::uint32_t file_id = 0;
  std::optional<double> start_s;
  std::optional<double> end_s;
};

struct ReplaceDropRequest {
  std::string arm;
  std::vector<std::string> files;
};

struct SendRequest {
  std::vector<SendItem> items;
  double rate = 1.0;
  bool whole = false;
  std::optional<json::Json> strip_silence;
  std::optional<std::string> job_id;
  std::string source = "list";
  std::optional<std::string> host;
  std::optional<ReplaceDropRequest> replace_drop;
};
// Strict: the reader's reason for a value of the wrong shape.
Result<SendRequest, std::string> parse_send_request(const json::Json& req);

struct SendPayloadItem {
  std::string id;
  std::string path;
  std::optional<double> start_s;
  std::optional<double> end_s;
  double rate = 1.0;
  std::string name;
  std::optional<std::string> description;
  std::vector<std::string> tags;
  std::optional<std::uint8_t> rating;
  std::optional<std::string> library;
  std::optional<std::vector<std::pair<double, double>>> segments;
};

struct SendPayload {
  std::string ticket;
  std::string action = "send";
  std::string source = "list";
  std::vector<SendPayloadItem> items;
  WireJson options = WireJson::object();
};

WireJson payload_to_wire(const SendPayload& payload);
inline constexpr size_t kMaxPayloadBytes = 16'773'120;
// tooLarge when the compact text is longer than the cap.
Result<void, DawCommandError> check_payload_size(const SendPayload& payload);

// What the payload needs from the catalogue and the scratch area.
struct ResolvedSound {
  std::string id;
  std::string path;
};
class SoundSource {
 public:
  virtual ~SoundSource() = default;
  // One per item, in order; the first that does not resolve fails the build.
  virtual Result<std::vector<ResolvedSound>, DawCommandError> resolve(const std::vector<SendItem>& items) = 0;
  // The library roots, then the scratch area's files folder.
  virtual Result<std::vector<std::string>, DawCommandError> forbidden_dirs() = 0;
  // The sounds' records by (library id, file id), or why none can be had.
  virtual Result<SoundRecordsRead, std::string> records(const std::vector<SendItem>& items) {
    (void)items;
    return SoundRecordsRead{};
  }
};

Result<SendPayload, DawCommandError> build_send_payload(SoundSource& sounds, const SendRequest& req,
                                                        const json::Json& prefs, const std::string& ticket);

// Running sends by jobId with their cancel flags, and the lock that lets one
// send at a time talk to the extension.
class DawSendJobs {
 public:
  using Flag = std::shared_ptr<std::atomic<bool>>;
  void add(const std::string& job_id, Flag flag);
  void remove(const std::string& job_id, const Flag& flag);
  // True when a send of that id was running and is now flagged.
  bool cancel(const std::string& job_id);
  std::mutex& send_lock() { return send_lock_; }

 private:
  std::mutex mutex_;
  std::map<std::string, Flag> jobs_;
  std::mutex send_lock_;
};

struct SendDeps {
  DawSendJobs* jobs = nullptr;
  SoundSource* sounds = nullptr;
  json::Json prefs = json::Json::object();
  // The "daw-send-progress" record of a send with a jobId.
  std::function<void(const json::Json&)> progress;
  // Brings the DAW's window to the front after a send that placed something,
  // when the preferences ask for it.
  std::function<Result<void, std::string>(std::uint32_t pid)> bring_to_front = daw::bring_to_front;
  std::string endpoint;  // empty: the REAPER entry's socket
  std::string launcher;  // empty: cli_exe_path()
};

// Hands one progress record to `emit`; one that cannot be sent is logged and
// the send goes on without it.
void emit_send_progress(const std::function<Result<void, std::string>(const json::Json&)>& emit,
                        const json::Json& record);

// The daw_send reply, or the error the command rejects with.
Result<json::Json, DawCommandError> send_to_daw(SendDeps& deps, const SendRequest& req);

DawCommandError command_error_from_ext(const ExtError& error);

// "t-" and 32 lower-case hex digits of a random version-4 UUID.
std::string make_ticket();

}  // namespace orvane::daw
