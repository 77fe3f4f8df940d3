#pragma once
// What the threads of one clip drag share (the worker, the clip writer, the
// window thread and the clean-up), the request that starts it and the reply
// that ends it.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/strict_json.h"

namespace orvane::domain::export_files {

struct GaugeColors {
  std::array<std::uint8_t, 4> track{};  // red, green, blue, alpha
  std::array<std::uint8_t, 4> fill{};
};

// The ghost image, passed on unchecked: the ghost checks and draws it.
struct DragImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
  std::int32_t offset_x = 0;
  std::int32_t offset_y = 0;
  std::optional<GaugeColors> gauge;
};

struct ClipDragRequest {
  std::string path;
  std::uint64_t start_frame = 0;
  std::uint64_t end_frame = 0;
  double speed = 1.0;  // range and speed are checked by the clip creation
  std::optional<DragImage> image;
  bool daw_send = false;
};

// `req` of start_clip_drag: an object {path, startFrame, endFrame, speed,
// image?, dawSend?}, or the same values as an array of six (five without
// dawSend). The error is the reason, for the dispatcher's rejection text.
Result<ClipDragRequest, std::string> read_clip_drag_request(const json::Json& req);

struct DawDrop {
  std::string arm;
  std::vector<std::string> files;
  std::optional<std::string> clip_path;  // left out of the reply when none
};
json::Json daw_drop_json(const DawDrop& drop);

struct ClipDragOutcome {
  std::optional<std::string> error;  // for the user
  bool not_ready = false;            // released before the clip was ready: nothing handed over
  bool dragged = false;              // a real drag took place
  std::optional<DawDrop> daw_drop;
};
// {"error", "notReady", "dragged", "dawDrop"} in that order.
json::Json clip_drag_outcome_json(const ClipDragOutcome& outcome);

// Where the button was released.
struct DropTarget {
  bool over_self = false;     // a top-level window of this process
  bool shell_folder = false;  // a file manager's folder window or the desktop
};

// How a clip drag ended before any real drag began.
enum class PrepEnd { Released, Escaped, Failed };

struct ClipGenState {
  enum class Kind { Pending, Ready, Cancelled, Failed };
  Kind kind = Kind::Pending;
  std::string message;  // Failed only
};

// Written by the drag source during the drag, read by the endings.
struct DropNotes {
  std::optional<std::array<std::uint8_t, 16>> target_id;  // announced by the drop target
  std::optional<DropTarget> drop_target;                  // decided once, at the drop
  bool path_read_after_drop = false;  // the real clip path was handed out after the drop
  bool path_served = false;           // ... at any time
  bool performed_copy = false;
  bool performed_none = false;
  bool drag_finished = false;
  bool async_started = false;
  bool async_ended = false;
  bool cleanup_started = false;  // a clean-up has been started or decided
};

struct ClipPaths {
  std::filesystem::path final_path;
  std::filesystem::path part_path;
};

// Shared by reference count; every lock is held for one short read or write,
// never two at a time.
class ClipDragState {
 public:
  static constexpr std::uint32_t kProgressDone = 10000;

  ClipGenState generation() const;
  bool pending() const;
  // Leaves Pending for `final` (not Pending itself); false, and nothing
  // changed, once the state has left Pending. Wakes the waiters of wait_notify.
  bool finish(ClipGenState final);

  DropNotes notes() const;
  template <typename F>
  void update_notes(F&& change) {
    std::lock_guard lock(notes_mutex_);
    change(notes_);
  }

  std::optional<ClipPaths> paths() const;
  void set_paths(ClipPaths paths);

  std::uint32_t notify_seq() const { return notify_seq_.load(); }
  // Waits until the counter differs from `seen`, at most `bound`; gives the
  // counter as it then is.
  std::uint32_t wait_notify(std::uint32_t seen, std::chrono::milliseconds bound) const;

  // In ten-thousandths, kept at 9999 at most while Pending.
  void set_progress(std::uint32_t ten_thousandths);
  std::uint32_t progress() const { return progress_.load(); }
  // The value the page is shown: progress while Pending, kProgressDone after.
  std::uint32_t shown_progress() const;

  // The clip writer stops at its next check once this is set.
  void cancel() { cancel_.store(true); }
  bool cancelled() const { return cancel_.load(); }
  const std::atomic<bool>& cancel_flag() const { return cancel_; }

 private:
  mutable std::mutex state_mutex_;
  ClipGenState state_;
  mutable std::mutex notes_mutex_;
  DropNotes notes_;
  mutable std::mutex paths_mutex_;
  std::optional<ClipPaths> paths_;
  mutable std::mutex notify_mutex_;
  mutable std::condition_variable notified_;
  std::atomic<std::uint32_t> notify_seq_{0};
  std::atomic<std::uint32_t> progress_{0};
  std::atomic<bool> cancel_{false};
};

}  // namespace orvane::domain::export_files
