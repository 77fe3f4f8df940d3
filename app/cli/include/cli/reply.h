#pragma once
// The reply side of one running command: the frame sink that serialises every
// write on the connection, the heartbeat thread that keeps a quiet command's
// connection alive, and the reply handle that command handlers write through.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "base/channel.h"
#include "base/result.h"
#include "cli/cmd_error.h"

namespace orvane::cli {

// Carries the bytes of one command to its reader, in order. Blocks while the
// reader is slow; fails once the reader is gone or stalled.
using ChunkWriter = std::function<Result<void, std::string>(std::string_view)>;

// What the heartbeat thread does at `now`: wait (for `wait`), start the
// silence again without writing, or write a heartbeat. A clock that reads
// earlier than the last write counts as no time passed.
struct HeartbeatStep {
  enum class Kind { Wait, Restart, Send };
  Kind kind = Kind::Wait;
  std::chrono::steady_clock::duration wait{};
};
HeartbeatStep heartbeat_step(std::chrono::steady_clock::time_point now, std::chrono::steady_clock::time_point last_write,
                             std::chrono::steady_clock::duration interval, bool ticked);

class FrameSink {
 public:
  FrameSink(ChunkWriter writer, std::chrono::milliseconds heartbeat_interval);
  ~FrameSink();  // stops and joins the heartbeat thread
  FrameSink(const FrameSink&) = delete;
  FrameSink& operator=(const FrameSink&) = delete;

  Result<void, std::string> write_frame(std::string_view bytes);
  // The last frame of the command: no heartbeat follows it.
  Result<void, std::string> finish_frame(std::string_view bytes);
  // Replaces the progress record that the next heartbeat carries.
  void set_progress(SortedJson progress);
  std::shared_ptr<std::atomic<bool>> tick_flag() const { return tick_; }
  bool disconnected() const { return disconnected_->load(); }
  // How the reader asks a long command to stop while it keeps reading (the
  // client's Ctrl+C): asked by reader_gone(), from any thread, one at a time.
  void set_cancel_check(std::function<bool()> check) { cancel_check_ = std::move(check); }
  // The reader went away or asked to stop: the command should end soon and
  // still write its end.
  bool reader_gone();
  void stop();

 private:
  void heartbeat_loop();

  ChunkWriter writer_;
  std::chrono::milliseconds interval_;
  std::shared_ptr<std::atomic<bool>> tick_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> disconnected_ = std::make_shared<std::atomic<bool>>(false);
  std::mutex progress_mutex_;
  std::optional<SortedJson> progress_;
  std::mutex cancel_mutex_;
  std::function<bool()> cancel_check_;
  bool cancelled_ = false;
  std::mutex mutex_;  // the sink lock: every write of the command
  std::condition_variable wake_;
  std::chrono::steady_clock::time_point last_write_;
  bool stopped_ = false;
  std::thread heartbeat_;
};

struct HeartbeatStop {};

// The body of the heartbeat ticker thread: waits on `stop` up to `interval`;
// each wait that runs out sets `tick` (its reader clears it). Returns when a
// stop message arrives or the channel is closed. Blocks; its own thread.
void heartbeat_wait_loop(BoundedChannel<HeartbeatStop>& stop, std::chrono::nanoseconds interval,
                         std::atomic<bool>& tick);

// Raises a tick flag once a second while a long step runs, so that heartbeats
// tell the reader the command is still working.
class HeartbeatTicker {
 public:
  explicit HeartbeatTicker(std::shared_ptr<std::atomic<bool>> tick);
  ~HeartbeatTicker();
  HeartbeatTicker(const HeartbeatTicker&) = delete;
  HeartbeatTicker& operator=(const HeartbeatTicker&) = delete;

 private:
  std::shared_ptr<BoundedChannel<HeartbeatStop>> stop_;
  std::thread thread_;
};

inline constexpr std::size_t kFrameBudget = 1048576;

// The reply handle of one command: one single reply, or a list of items.
class CmdReply {
 public:
  explicit CmdReply(FrameSink& sink) : sink_(sink) {}

  enum class State { Nothing, Single, List };
  State state() const { return state_; }

  Result<void, CmdError> send_single_reply(const SortedJson& result);
  // The same with the result already written as compact JSON.
  Result<void, CmdError> send_single_reply_text(std::string_view result);
  // A result together with an error (some of a change applied).
  Result<void, CmdError> send_partial_reply(const SortedJson& result, const CmdError& error);
  Result<void, CmdError> push_list_item(const SortedJson& item);
  // The same with the item already written as compact JSON.
  Result<void, CmdError> push_list_item_text(std::string text);
  // Many items so written, joined by commas: item i ends at `ends[i]` of
  // `joined`, and the next begins one byte later.
  Result<void, CmdError> push_list_item_texts(std::string_view joined, std::span<const std::size_t> ends);
  // A list that may hold no item: its end frame still goes out.
  void start_list() {
    if (state_ == State::Nothing) state_ = State::List;
  }
  // Members the end frame carries besides "count" and "end" (a next cursor).
  void send_end_meta(const SortedJson& fields);
  Result<void, CmdError> flush_list_frame();
  // What the refusal of an item too large for a frame tells the user to do
  // instead; a listing that nests its entries knows a form that fits.
  void set_item_too_large_hint(std::string hint) { item_too_large_hint_ = std::move(hint); }

  FrameSink& sink() { return sink_; }
  std::uint64_t items_sent() const { return items_sent_; }
  const SortedJson& end_fields() const { return end_fields_; }

 private:
  Result<void, CmdError> send_whole(const std::string& frame);

  FrameSink& sink_;
  State state_ = State::Nothing;
  std::string frame_;  // the next frame as far as written: its start and its items, comma-separated
  std::size_t pending_bytes_ = 0;
  std::uint64_t next_seq_ = 0;
  std::uint64_t items_sent_ = 0;
  SortedJson end_fields_ = SortedJson::object();
  std::optional<std::string> item_too_large_hint_;
};

CmdError disconnected_error(std::string_view io_error);

}  // namespace orvane::cli
