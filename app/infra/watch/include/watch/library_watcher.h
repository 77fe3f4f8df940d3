#pragma once
// The library watcher: owns the per-library watch states and the engines, and
// turns what the engines report into debounced batches. Driven one turn at a
// time with an explicit clock, so tests need no threads and no sleeps; the
// thread body run_library_watcher feeds it from the channel.
#include <atomic>
#include <functional>
#include <memory>

#include "watch/journal_engine.h"
#include "watch/notify_engine.h"
#include "watch/watch_batch.h"
#include "watch/watch_settings.h"
#include "watch/watcher_messages.h"

namespace orvane::infra::watch {

inline constexpr std::uint64_t kTargetPassIntervalMs = 60000;
// How often what the fail-safe switched off is turned back on to try again:
// a fault that is gone is synced from then on, one that lasts trips the
// fail-safe again.
inline constexpr std::uint64_t kFaultResumeIntervalMs = 600000;
inline constexpr std::uint64_t kMinWaitMs = 20;
inline constexpr std::uint8_t kMaxParseRetries = 3;

class LibraryWatcher {
 public:
  // `ever_started` outlives the loop: the first StartReconcile it ever sees is
  // the start-up one.
  LibraryWatcher(WatchContext ctx, WatcherSettings settings, EngineRegistry engines,
                 bool& ever_started);

  // Handles one message (if any) at `now`, then, once started, the periodic
  // work and the due batches.
  void turn(const std::optional<WatcherMessage>& message, std::uint64_t now);

  // How long the next receive may wait; nullopt = until a message arrives.
  // Before start-up reconciliation nothing is due, so the loop sleeps.
  std::optional<std::uint64_t> wait_ms(std::uint64_t now) const;

  bool started() const { return started_; }
  WatchStates& states() { return states_; }
  EngineRegistry& engines() { return engines_; }
  const WatcherSettings& settings() const { return settings_; }

 private:
  void handle(const WatcherMessage& message, std::uint64_t now);
  void start_reconcile(std::uint64_t now);
  void periodic(std::uint64_t now);
  // Nothing when no batch ran (no catalogue yet, or the root is not there).
  // A Counted run changes neither the catalogue nor the library's state.
  std::optional<BatchResult> run_due(std::uint32_t library_id, std::uint64_t now,
                                     RemovalMode removals = RemovalMode::Guarded);
  void confirm_removals(const ConfirmRemovals& request, std::uint64_t now);
  // The watched root folder left its path: its watch goes, and the folder at
  // the path is watched at the next turn and compared in full.
  void root_left(std::uint32_t library_id, std::uint64_t now);
  // A library to be watched whose engine is not attached (its folder left,
  // and the path was empty at the last pass) is attached before its batch.
  void watch_again_before_batch(LibraryWatchState& state, std::uint64_t now);
  void after_batch(std::uint32_t library_id, const BatchResult& result, std::uint64_t now);
  void hold(std::uint32_t library_id, LibraryWatchState& state, const BatchResult& result,
            std::uint64_t now);
  std::uint64_t reconcile_ms() const;
  void publish_holds();
  // Turns back on what the fail-safe switched off; the next target pass
  // watches them again.
  void resume_switched_off(std::uint64_t now);

  WatchContext ctx_;
  WatcherSettings settings_;
  EngineRegistry engines_;
  bool& ever_started_;
  WatchStates states_;
  std::uint64_t last_target_pass_at_ = 0;
  // A held library went through: attach it again at the next turn.
  bool target_pass_due_ = false;
  bool started_ = false;
  std::uint64_t next_resume_at_ = 0;
  HeldLibraries::Details published_holds_;
};

// The engines of this platform: the journal engine over `journal` (which never
// serves a library here), the macOS stub, and inotify feeding `channel`.
EngineRegistry make_engine_registry(std::shared_ptr<WatcherChannel> channel,
                                    JournalSource& journal, JournalStore& positions,
                                    std::uint64_t usn_poll_ms,
                                    FolderWatchFactory& watches = inotify_watch_factory());

// The watcher thread's body: runs until the channel is closed (shutdown), then
// drops the engines (stopping every watch) and returns. `now_ms` is a monotonic
// clock in milliseconds.
void run_library_watcher(LibraryWatcher& watcher, WatcherChannel& channel,
                         const std::function<std::uint64_t()>& now_ms);

}  // namespace orvane::infra::watch
