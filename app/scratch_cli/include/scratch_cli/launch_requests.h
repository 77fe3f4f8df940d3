#pragma once
// Launch requests: a line on the command-line socket asking the window to
// show a file or sounds similar to it. Each is path-checked on a thread of its
// own and handed to the front-end as an event, held while the page is not
// ready to receive it (before it says so, and again from every reload).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "base/named_thread.h"
#include "base/result.h"
#include "base/strict_json.h"
#include "domain_search/scratch_hold_queue.h"

namespace orvane::scratch_cli {

struct CliRange {
  std::uint64_t start_ms = 0;
  std::optional<std::uint64_t> end_ms;
};

struct ScratchCliRequest {
  std::string path;
  std::string action;  // "find-similar" or "show-in-library"
  std::optional<CliRange> range;
  bool delete_source = false;
  bool delete_source_dir = false;
  bool no_focus = false;
};

// One line ended by a line feed; errors are the texts the log shows.
Result<ScratchCliRequest, std::string> parse_scratch_cli_request(std::string_view text);

using LaunchEntry = domain::search::ScratchEntry;
// A checked request as the window receives it; deleteSource, deleteSourceDir
// and noFocus are written only when true.
LaunchEntry accepted_entry(const ScratchCliRequest& request);
LaunchEntry rejected_entry(std::string reason);  // "not-absolute" or "not-found"

// The event and payload the front-end receives for an entry.
std::pair<std::string, json::Json> launch_event(const LaunchEntry& entry);

using Emit = std::function<Result<void, std::string>(std::string_view event, const json::Json& payload)>;

class LaunchDelivery {
 public:
  static constexpr std::size_t kMaxHeld = domain::search::ScratchHoldQueue::kMaxHeld;
  static constexpr std::size_t kMaxQueued = 1024;

  LaunchDelivery();
  ~LaunchDelivery();  // ends the delivery thread
  LaunchDelivery(const LaunchDelivery&) = delete;
  LaunchDelivery& operator=(const LaunchDelivery&) = delete;

  // The text of a launch request as the socket received it. Never blocks.
  void receive(std::string_view text);
  // A request a command-line verb has already read; checked and delivered
  // as a received one. Never blocks.
  void submit(ScratchCliRequest request);
  // The front-end can take events now (its command scratch_cli_ready).
  void ready(Emit emit);
  // A page starts loading in window `label`; "main" closes delivery.
  void page_load_started(std::string_view label);
  // Waits until every received request has been checked: tests wait with it
  // before they look at the events delivered.
  bool wait_idle_for_tests(std::chrono::milliseconds limit);

 private:
  void delivery_loop();
  void emit(const LaunchEntry& entry);

  std::mutex queue_mutex_;
  std::condition_variable queue_signal_;
  std::deque<ScratchCliRequest> queue_;
  std::size_t checking_ = 0;
  bool stopping_ = false;

  std::mutex emit_mutex_;
  Emit emit_;
  std::size_t emitted_ = 0;
  domain::search::ScratchHoldQueue hold_;

  NamedThread thread_;  // "orvane-cli-legacy"; not joinable when it could not start
};

}  // namespace orvane::scratch_cli
