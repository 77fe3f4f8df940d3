#pragma once
// What becomes of a drag clip once its drag is over. There is no way here to
// tell whether another program still reads a file, so a clip that another
// program may have taken is kept for minutes before it goes; it is deleted at
// once only when the drag was cancelled or ended on our own window. Clips
// handed to a DAW stay until the page reports that the DAW placed its own copy
// (discard_dropped_clip).
//
// Every wait is bounded and ends early when the program stops
// (CleanupWaits::stop). Clean-ups run on their own threads ("clip-cleanup",
// "clip-discard"), which nobody joins.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "domain_export/clip_drag_state.h"

namespace orvane::domain::export_files {

enum class CleanupMode {
  DeleteNow,         // cancel a clip still being written, then delete
  DeleteAfterGrace,  // released where nothing took it
  KeepForMinutes,    // another program may have taken it: delete much later
  Retain,            // handed to a DAW: discard_dropped_clip deletes it
};
std::string_view cleanup_mode_name(CleanupMode mode);

struct CleanupTimes {
  std::chrono::milliseconds grace{10'000};
  std::chrono::milliseconds keep{5 * 60'000};
  // How long a clean-up waits for a cancelled clip writer to stop.
  std::chrono::milliseconds generation_bound{120'000};
  std::chrono::milliseconds retry_pause{200};
  int delete_attempts = 5;
};

// The clean-ups' sleeps: each bounded, all cut short by stop().
class CleanupWaits {
 public:
  virtual ~CleanupWaits() = default;
  // False when stopped before the time was up.
  virtual bool sleep_for(std::chrono::milliseconds duration) = 0;
  virtual bool stopped() const = 0;
  virtual void stop() = 0;
};

// Sleeps on a condition variable.
class StoppableWaits final : public CleanupWaits {
 public:
  bool sleep_for(std::chrono::milliseconds duration) override;
  bool stopped() const override;
  void stop() override;

 private:
  mutable std::mutex mutex_;
  std::condition_variable woken_;
  bool stopped_ = false;
};

// Deletes each path in order, retrying a failure; a file already gone counts
// as deleted. Gives "{path}: {error}" for each file that stays.
std::vector<std::string> remove_with_retries(const std::vector<std::filesystem::path>& paths,
                                             CleanupWaits& waits, const CleanupTimes& times);

// The body of "clip-cleanup": waits out the mode's delay, cancels a clip still
// being written, waits (bounded) until the writer has stopped, then deletes
// the clip and its temporary file. Logs every outcome.
void run_clip_cleanup(ClipDragState& state, CleanupMode mode, CleanupWaits& waits,
                      const CleanupTimes& times);

// DeleteNow sets the cancel flag at once; Retain starts nothing; the others
// start "clip-cleanup" with run_clip_cleanup.
void start_clip_cleanup(std::shared_ptr<ClipDragState> state, CleanupMode mode,
                        std::shared_ptr<CleanupWaits> waits, CleanupTimes times = {});

// The clips handed to a DAW for re-placement, oldest first, at most 32.
class HandedClips {
 public:
  static constexpr std::size_t kLimit = 32;
  // Replaces an entry of the same clip; drops (and logs) the oldest beyond the limit.
  void record(ClipPaths clip);
  // Removes and gives the entry of `clip_path`, none when it is not recorded.
  std::optional<ClipPaths> take(const std::filesystem::path& clip_path);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::deque<ClipPaths> clips_;
};

// The clip, its temporary file and the DAW's peak files beside it and in
// "peaks/" (those that exist), deleted with retries; logged.
void delete_after_replacement(const ClipPaths& clip, CleanupWaits& waits,
                              const CleanupTimes& times);

// discard_dropped_clip: refuses a path that was not handed to a DAW (nothing
// is deleted), else starts "clip-discard" and answers at once.
[[nodiscard]] Result<void, std::string> discard_dropped_clip(HandedClips& handed,
                                                             const std::filesystem::path& path,
                                                             std::shared_ptr<CleanupWaits> waits,
                                                             CleanupTimes times = {});

}  // namespace orvane::domain::export_files
