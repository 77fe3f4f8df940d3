// Frame sink, heartbeats and the reply handle of a running command.
#include "cli/reply.h"

#include "base/logging.h"

namespace orvane::cli {
namespace {

// Writes reply frames to the reader and keeps a long command's connection alive with heartbeats.
// CmdReply builds single replies or list frames and passes them to FrameSink, whose mutex keeps
// them from interleaving with the heartbeats its own thread writes. A HeartbeatTicker raises a
// shared tick about once a second while it lives, and the sink's thread turns a tick into a
// heartbeat after a silent interval. A failed write marks the sink as disconnected.
constexpr std::string_view kLog = "orvane::cli";
constexpr auto kTickPeriod = std::chrono::seconds(1);

}  // namespace

CmdError disconnected_error(std::string_view io_error) {
  return CmdError::make("disconnected", "the reader went away (" + std::string(io_error) + ")");
}

FrameSink::FrameSink(ChunkWriter writer, std::chrono::milliseconds heartbeat_interval)
    : writer_(std::move(writer)), interval_(heartbeat_interval), last_write_(std::chrono::steady_clock::now()) {
  // Started in the constructor body, when the members the thread uses have been initialized.
  heartbeat_ = std::thread([this] { heartbeat_loop(); });
}

FrameSink::~FrameSink() {
  stop();
  // The thread uses this object's members, so it must end first; a std::thread destroyed while
  // joinable would also terminate the program.
  if (heartbeat_.joinable()) heartbeat_.join();
}

bool FrameSink::reader_gone() {
  if (disconnected()) return true;
  std::lock_guard lock(cancel_mutex_);
  // A positive answer is kept, so the check is not called again after it. The lock lets one thread
  // at a time run it.
  if (!cancelled_ && cancel_check_) cancelled_ = cancel_check_();
  return cancelled_;
}

void FrameSink::stop() {
  {
    // Set under the mutex the loop waits with; otherwise the loop could test the flag, miss the
    // notification and sleep on for up to an interval.
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  wake_.notify_all();
}

Result<void, std::string> FrameSink::write_frame(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  auto written = writer_(bytes);
  last_write_ = std::chrono::steady_clock::now();
  // A real frame already shows life, so the pending tick is dropped and a heartbeat needs a newer
  // one.
  tick_->store(false);
  if (!written) disconnected_->store(true);
  return written;
}

Result<void, std::string> FrameSink::finish_frame(std::string_view bytes) {
  Result<void, std::string> written;
  {
    std::lock_guard lock(mutex_);
    // Set before the write and under the same lock, so no heartbeat can follow the last frame.
    stopped_ = true;
    written = writer_(bytes);
    if (!written) disconnected_->store(true);
  }
  wake_.notify_all();
  return written;
}

// Takes only the progress lock, so a command reporting progress does not wait behind a slow write.
// It raises the tick too, so progress can go out without a ticker.
void FrameSink::set_progress(SortedJson progress) {
  {
    std::lock_guard lock(progress_mutex_);
    progress_ = std::move(progress);
  }
  tick_->store(true);
}

// A heartbeat goes out only after a whole interval without frames, and only
// when a tick was raised since: a command that runs no ticker stays silent.
HeartbeatStep heartbeat_step(std::chrono::steady_clock::time_point now, std::chrono::steady_clock::time_point last_write,
                             std::chrono::steady_clock::duration interval, bool ticked) {
  // A last write later than now counts as no time passed. With an interval of 5 s and a write 3 s
  // ago, the answer is to wait 2 s more.
  auto elapsed = now > last_write ? now - last_write : std::chrono::steady_clock::duration::zero();
  if (elapsed < interval) return {HeartbeatStep::Kind::Wait, interval - elapsed};
  return {ticked ? HeartbeatStep::Kind::Send : HeartbeatStep::Kind::Restart, {}};
}

void FrameSink::heartbeat_loop() {
  std::unique_lock lock(mutex_);
  while (!stopped_) {
    auto now = std::chrono::steady_clock::now();
    // Only a silence that has lasted a whole interval may take the tick.
    bool ticked = now - last_write_ >= interval_ && tick_->exchange(false);
    auto step = heartbeat_step(now, last_write_, interval_, ticked);
    if (step.kind == HeartbeatStep::Kind::Wait) {
      // Releases the mutex while sleeping, so frames can be written; the loop then computes the
      // step afresh, which also covers early wakeups.
      wake_.wait_for(lock, step.wait);
      continue;
    }
    if (step.kind == HeartbeatStep::Kind::Restart) {
      // Without a tick the silence is measured from now again, which avoids spinning on an
      // interval already over.
      last_write_ = now;
      continue;
    }
    SortedJson frame = SortedJson::object();
    {
      std::lock_guard progress_lock(progress_mutex_);
      // Progress that is not an object cannot take the heartbeat key, so an empty object is used
      // instead.
      if (progress_ && progress_->is_object()) frame = *progress_;
    }
    frame["heartbeat"] = true;
    auto written = writer_(dump_compact(frame) + "\n");
    if (!written) {
      logging::debug(kLog, "CLI: 自動 heartbeat を書けません (読み手が切断) error={}", written.error());
      stopped_ = true;
      disconnected_->store(true);
      return;
    }
    last_write_ = std::chrono::steady_clock::now();
  }
}

void heartbeat_wait_loop(BoundedChannel<HeartbeatStop>& stop, std::chrono::nanoseconds interval,
                         std::atomic<bool>& tick) {
  for (;;) {
    if (stop.receive_for(interval)) return;
    // A timeout and a closed channel both come back without a message, so closing is tested
    // separately.
    if (stop.is_closed()) return;  // the sending side is gone
    tick.store(true);
  }
}

HeartbeatTicker::HeartbeatTicker(std::shared_ptr<std::atomic<bool>> tick)
    : stop_(std::make_shared<BoundedChannel<HeartbeatStop>>(1)) {
  // Raised at once, so the first silent interval does not depend on the thread having run.
  tick->store(true);
  try {
    // The thread holds its own shared pointers to the channel and the tick.
    thread_ = std::thread([stop = stop_, tick] { heartbeat_wait_loop(*stop, kTickPeriod, *tick); });
  } catch (const std::system_error& e) {
    logging::warn(kLog, "CLI: 進捗の印のスレッドを起こせません (長い処理の間 heartbeat が出ない) error={}", e.what());
  }
}

HeartbeatTicker::~HeartbeatTicker() {
  stop_->close();  // the thread wakes at once
  if (thread_.joinable()) thread_.join();
}

Result<void, CmdError> CmdReply::send_whole(const std::string& frame) {
  // A whole reply must be the first and only one. The state changes before the write, so a failed
  // write cannot be followed by a second attempt.
  if (state_ != State::Nothing) return unexpected(CmdError::make("internal", "reply already started"));
  state_ = State::Single;
  auto written = sink_.finish_frame(frame);
  if (!written) return unexpected(disconnected_error(written.error()));
  return {};
}

Result<void, CmdError> CmdReply::send_single_reply(const SortedJson& result) {
  return send_whole(single_reply_frame(result));
}

Result<void, CmdError> CmdReply::send_single_reply_text(std::string_view result) {
  // The frame's members in byte order, as single_reply_frame writes them.
  std::string frame = "{\"api_version\":1,\"ok\":true,\"result\":";
  // The 2 extra bytes are the closing brace and the newline. The given text must already be JSON,
  // as it is copied in unchecked.
  frame.reserve(frame.size() + result.size() + 2);
  frame.append(result);
  frame += "}\n";
  return send_whole(frame);
}

Result<void, CmdError> CmdReply::send_partial_reply(const SortedJson& result, const CmdError& error) {
  return send_whole(reply_frame_with(result, error));
}

Result<void, CmdError> CmdReply::push_list_item(const SortedJson& item) {
  if (state_ == State::Single) return unexpected(CmdError::make("internal", "reply already sent as a single result"));
  return push_list_item_text(dump_compact(item));
}

Result<void, CmdError> CmdReply::push_list_item_text(std::string text) {
  const std::size_t end = text.size();
  return push_list_item_texts(text, std::span<const std::size_t>(&end, 1));
}

// Takes items already joined by single commas, with the end position of each. For "1,22,3" the
// ends are 1, 4 and 6.
Result<void, CmdError> CmdReply::push_list_item_texts(std::string_view joined, std::span<const std::size_t> ends) {
  if (state_ == State::Single) return unexpected(CmdError::make("internal", "reply already sent as a single result"));
  state_ = State::List;
  // Leaves 64 bytes for the text around the items; with a 20-digit sequence number that text takes
  // 40.
  constexpr std::size_t kRoom = kFrameBudget - 64;
  // Items are counted one by one but copied into the frame in runs: the
  // items between `run` and `last_end` are counted and not yet copied.
  std::size_t begin = 0, run = 0, last_end = 0;
  bool counted = false;
  auto copy_run = [&] {
    if (!counted) return;
    if (frame_.empty()) frame_ = "{\"seq\":" + std::to_string(next_seq_) + ",\"items\":[";
    else frame_ += ',';
    frame_.append(joined.substr(run, last_end - run));
    counted = false;
  };
  for (const std::size_t end : ends) {
    const std::size_t size = end - begin;
    if (size > kRoom) {
      // Items counted before the oversized one are kept in the frame and can still be sent.
      copy_run();
      auto refused = CmdError::make("itemTooLarge", "one item is " + std::to_string(size) + " bytes, over the frame limit");
      if (item_too_large_hint_) refused.hint = *item_too_large_hint_;
      return unexpected(std::move(refused));
    }
    // Each item is charged one byte more for its comma. If the sum passes the room, the earlier
    // items go out and this one opens the next frame.
    if (pending_bytes_ + size + 1 > kRoom) {
      copy_run();
      if (auto flushed = flush_list_frame(); !flushed) return flushed;
    }
    if (!counted) run = begin;
    counted = true;
    last_end = end;
    pending_bytes_ += size + 1;
    ++items_sent_;
    begin = end + 1;  // past the comma
  }
  copy_run();
  return {};
}

void CmdReply::send_end_meta(const SortedJson& fields) {
  if (state_ == State::Single) {
    logging::warn(kLog, "CLI: 単一応答の後に end_meta が呼ばれました (無視します。実装の抜け)");
    return;
  }
  // A list of no items is a list too: its end frame carries the metadata.
  state_ = State::List;
  // The names end and count are skipped, so callers cannot set them here; a repeated key takes the
  // latest value.
  for (auto it = fields.begin(); it != fields.end(); ++it)
    if (it.key() != "end" && it.key() != "count") end_fields_[it.key()] = it.value();
}

Result<void, CmdError> CmdReply::flush_list_frame() {
  if (frame_.empty()) return {};
  frame_ += "]}\n";
  auto written = sink_.write_frame(frame_);
  // Cleared, not freed: the next frame is written into the same room.
  frame_.clear();
  pending_bytes_ = 0;
  // The number advances and the buffer is emptied even if the write failed, so the same items are
  // not sent again.
  ++next_seq_;
  if (!written) return unexpected(disconnected_error(written.error()));
  return {};
}

}  // namespace orvane::cli
