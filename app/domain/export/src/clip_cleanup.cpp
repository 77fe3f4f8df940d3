// Deleting drag clips after their drags, on threads of their own.
#include "domain_export/clip_cleanup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/logging.h"
#include "base/named_thread.h"
#include "domain_export/drag_clip.h"

namespace orvane::domain::export_files {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Uses lstat so that a symbolic link counts as present even when its target is gone. Any lstat
// failure, such as a folder that can't be searched, reads as "not there".
bool exists_no_follow(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// Waits until the writer has left Pending; false when the bound ran out or
// the program stops first.
bool await_generation(ClipDragState& state, CleanupWaits& waits, milliseconds bound) {
  // The steady clock keeps a change of the system time from stretching or cutting the wait.
  const auto deadline = std::chrono::steady_clock::now() + bound;
  constexpr milliseconds kSlice{100};  // how soon a stop is noticed
  while (true) {
    // Read before pending() on purpose: a finish() landing between the two lines changes the
    // number, so wait_notify returns at once. In the other order that wake-up would be missed and
    // a whole slice slept through.
    const std::uint32_t seen = state.notify_seq();
    // Tested ahead of the stop and the deadline, so a generation that has already ended counts as
    // ended even when either of them applies.
    if (!state.pending()) return true;
    if (waits.stopped() || std::chrono::steady_clock::now() >= deadline) return false;
    state.wait_notify(seen, kSlice);
  }
}

}  // namespace

std::string_view cleanup_mode_name(CleanupMode mode) {
  switch (mode) {
    case CleanupMode::DeleteNow:
      return "DeleteNow";
    case CleanupMode::DeleteAfterGrace:
      return "DeleteAfterGrace";
    case CleanupMode::KeepForMinutes:
      return "KeepForMinutes";
    case CleanupMode::Retain:
      return "Retain";
  }
  // Reached when the value matches none of the cases. With no default label, compilers that warn
  // about switches can point out an enumerator added later.
  return "?";
}

bool StoppableWaits::sleep_for(milliseconds duration) {
  std::unique_lock lock(mutex_);
  // wait_for returns the predicate's value, so true means the whole duration passed and false
  // means a stop. After a stop it returns false at once, and spurious wake-ups just go on waiting.
  return !woken_.wait_for(lock, duration, [this] { return stopped_; });
}

bool StoppableWaits::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

void StoppableWaits::stop() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so a sleeper between testing the flag and blocking can't miss the
    // notify that follows.
    stopped_ = true;
  }
  woken_.notify_all();
}

// Returns one "path: reason" entry for each path that could not be removed; an empty result means
// that none of them is left.
std::vector<std::string> remove_with_retries(const std::vector<fs::path>& paths,
                                             CleanupWaits& waits, const CleanupTimes& times) {
  std::vector<std::string> failures;
  for (const auto& path : paths) {
    std::string last;
    bool removed = false;
    for (int attempt = 1; attempt <= times.delete_attempts; ++attempt) {
      // A missing file counts as removed, which lets callers list names that may not exist. unlink
      // acts on a link itself, not on its target.
      if (::unlink(path.c_str()) == 0 || errno == ENOENT) {
        removed = true;
        break;
      }
      last = std::strerror(errno);
      // No pause follows the last attempt: 3 attempts mean at most 2 pauses. A stop during a pause
      // ends the retries for this path only; the next path still gets its first attempt.
      if (attempt < times.delete_attempts && !waits.sleep_for(times.retry_pause)) break;
    }
    if (!removed) failures.push_back(path.string() + ": " + last);
  }
  return failures;
}

// Blocks the calling thread through the delay, the wait for the writer and the deletion. That
// order matters: removing files while generation is still Pending would race with the code writing
// them.
void run_clip_cleanup(ClipDragState& state, CleanupMode mode, CleanupWaits& waits,
                      const CleanupTimes& times) {
  if (mode == CleanupMode::Retain) return;
  const milliseconds delay = mode == CleanupMode::DeleteAfterGrace ? times.grace
                             : mode == CleanupMode::KeepForMinutes ? times.keep
                                                                   : milliseconds{0};
  if (mode == CleanupMode::DeleteNow) state.cancel();
  if (delay.count() > 0) {
    // A stop during the delay leaves the clip on disk; it does not bring the deletion forward.
    if (!waits.sleep_for(delay)) {
      const auto paths = state.paths();
      logging::info(kClipDragLog, "部分 D&D: 後始末: 終了するため消しません (残ります): {}",
                    paths ? paths->final_path.string() : std::string("-"));
      return;
    }
    if (state.pending()) {
      logging::info(kClipDragLog, "部分 D&D: 後始末: 猶予を過ぎても生成中のため打ち切ります");
      state.cancel();
    }
  }
  // The bound starts here, after the delay, so the two times add up. When it runs out the files
  // stay, as the writer may still be using them.
  if (!await_generation(state, waits, times.generation_bound)) {
    const auto paths = state.paths();
    logging::warn(kClipDragLog,
                  "部分 D&D: 後始末: 生成が止まらないため削除しません (残ります): {}",
                  paths ? paths->final_path.string() : std::string("-"));
    return;
  }
  // Fetched once generation has ended, so paths set late by the writer are seen. No value means
  // that none were recorded and there is nothing to delete.
  const auto paths = state.paths();
  if (!paths) {
    logging::info(kClipDragLog, "部分 D&D: 後始末: 生成物はありません (検査で止まった)");
    return;
  }
  // Both names are tried without asking which exists; the absent one passes as ENOENT.
  const auto failures = remove_with_retries({paths->final_path, paths->part_path}, waits, times);
  for (const auto& f : failures) {
    logging::warn(kClipDragLog, "部分 D&D: 切り出しを削除できませんでした (残ります): {}", f);
  }
  if (failures.empty()) {
    logging::info(kClipDragLog, "部分 D&D: 後始末: 切り出しを削除しました: {}",
                  paths->final_path.string());
  }
}

void start_clip_cleanup(std::shared_ptr<ClipDragState> state, CleanupMode mode,
                        std::shared_ptr<CleanupWaits> waits, CleanupTimes times) {
  if (mode == CleanupMode::Retain) return;
  // Cancels on the caller's thread, so the request is made without waiting for the new thread and
  // even if that thread can't start.
  if (mode == CleanupMode::DeleteNow) state->cancel();
  // The shared pointers are captured by value because the thread is detached: it must keep the
  // state and the waits alive after the caller has returned.
  auto thread = NamedThread::spawn("clip-cleanup", [state, mode, waits, times] {
    run_clip_cleanup(*state, mode, *waits, times);
  });
  if (!thread) {
    logging::warn(kClipDragLog,
                  "部分 D&D: 後始末のスレッドを起動できませんでした (切り出しが残ります): {}",
                  thread.error().message);
    return;
  }
  thread->detach();
}

void HandedClips::record(ClipPaths clip) {
  std::lock_guard lock(mutex_);
  // Recording a path again replaces the old entry and moves it to the back, so a final path occurs
  // once at most and take() can stop at the first match.
  std::erase_if(clips_, [&](const ClipPaths& c) { return c.final_path == clip.final_path; });
  clips_.push_back(std::move(clip));
  // Drops the oldest entries. Their files stay on disk, and discard_dropped_clip will then refuse
  // those paths.
  while (clips_.size() > kLimit) {
    logging::info(kClipDragLog,
                  "部分 D&D: 置き直しの結果が来ないまま古くなった切り出しの控えを外します "
                  "(残ります): {}",
                  clips_.front().final_path.string());
    clips_.pop_front();
  }
}

// Finds and removes under one lock, so of two requests for the same clip only one gets it. Paths
// are compared as written, without resolving links.
std::optional<ClipPaths> HandedClips::take(const fs::path& clip_path) {
  std::lock_guard lock(mutex_);
  for (auto it = clips_.begin(); it != clips_.end(); ++it) {
    if (it->final_path == clip_path) {
      ClipPaths found = std::move(*it);
      clips_.erase(it);
      return found;
    }
  }
  return std::nullopt;
}

std::size_t HandedClips::size() const {
  std::lock_guard lock(mutex_);
  return clips_.size();
}

void delete_after_replacement(const ClipPaths& clip, CleanupWaits& waits,
                              const CleanupTimes& times) {
  std::vector<fs::path> list{clip.final_path, clip.part_path};
  const fs::path folder = clip.final_path.parent_path();
  const fs::path name = clip.final_path.filename();
  // For "/c/a.wav" this looks for "/c/a.wav.reapeaks" and "/c/peaks/a.wav.reapeaks". A bare file
  // name has no parent path, so the search is skipped.
  if (!folder.empty() && !name.empty()) {
    const std::string peaks = name.string() + ".reapeaks";
    for (const fs::path& p : {folder / peaks, folder / "peaks" / peaks}) {
      if (exists_no_follow(p)) list.push_back(p);
    }
  }
  const auto failures = remove_with_retries(list, waits, times);
  for (const auto& f : failures) {
    logging::warn(kClipDragLog, "部分 D&D: 置き直し後に切り出しを削除できませんでした (残ります): {}",
                  f);
  }
  if (failures.empty()) {
    logging::info(kClipDragLog, "部分 D&D: 置き直し後に切り出しを削除しました: {}",
                  clip.final_path.string());
  }
}

Result<void, std::string> discard_dropped_clip(HandedClips& handed, const fs::path& path,
                                               std::shared_ptr<CleanupWaits> waits,
                                               CleanupTimes times) {
  // The given path only selects a record; what gets deleted comes from that record. Taking it uses
  // it up, so a second request for the same path is refused.
  auto clip = handed.take(path);
  if (!clip) {
    logging::warn(kClipDragLog,
                  "部分 D&D: 消す依頼の切り出しはこのドラッグで作ったものではないため消しません: {}",
                  path.string());
    return unexpected("この切り出しは Orvane が DAW へ渡したものとして控えていません: " +
                      path.string());
  }
  auto thread = NamedThread::spawn("clip-discard", [clip = std::move(*clip), waits, times] {
    delete_after_replacement(clip, *waits, times);
  });
  if (!thread) {
    logging::warn(kClipDragLog,
                  "部分 D&D: 置き直し後の切り出しの削除を始められませんでした (残ります): {}",
                  thread.error().message);
    return unexpected("切り出しの削除を始められませんでした: " + thread.error().message);
  }
  thread->detach();
  // Success means that the deletion thread has started, not that the files are gone; later
  // failures reach only the log.
  return {};
}

}  // namespace orvane::domain::export_files
