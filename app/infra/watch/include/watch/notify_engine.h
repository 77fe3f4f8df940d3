#pragma once
// The notification engine: one live folder watch per library (inotify on
// Linux). It reports the folders that changed, so a change in one folder
// re-reads that folder only; a folder created, moved or deleted, or a lost
// event, marks the whole library dirty. Reports reach the watcher through its
// channel, not through poll().
#include <functional>
#include <map>
#include <memory>

#include "watch/watch_engine.h"
#include "watch/watcher_messages.h"

namespace orvane::infra::watch {

// One debounced batch of changes under a watched root.
struct FolderChange {
  std::optional<std::set<std::string>> dirs;  // absent: whole library
  std::vector<std::string> errors;            // texts of the facility's errors
  // The root folder itself was moved away, deleted or unmounted: the watch
  // reports nothing more, and whatever stands at the path now is not watched.
  bool root_left = false;
};

// A running watch of one folder tree; destroying it stops the watch.
class FolderWatch {
 public:
  virtual ~FolderWatch() = default;
  // Whether the folder watched is still the one at the root's path: false
  // once it left, or another stands there (the folder above it moved). Any
  // thread.
  virtual bool watches_its_root() const { return true; }
};

class FolderWatchFactory {
 public:
  virtual ~FolderWatchFactory() = default;
  // Starts watching `root` recursively. The callback runs on the watch's own
  // thread with each non-empty debounced batch. Failure: the facility's text.
  virtual Result<std::unique_ptr<FolderWatch>, std::string> start(
      const std::filesystem::path& root, std::uint64_t debounce_ms,
      std::function<void(FolderChange)> on_change) = 0;
};

// inotify: one watch per folder, added as folders appear.
FolderWatchFactory& inotify_watch_factory();

inline constexpr std::uint64_t kNotifyDebounceMs = 250;

class NotifyEngine final : public WatchEngine {
 public:
  using Send = std::function<void(WatcherMessage)>;
  NotifyEngine(FolderWatchFactory& factory, Send send)
      : factory_(factory), send_(std::move(send)) {}

  WatchEngineKind kind() const override { return WatchEngineKind::Fallback; }
  // A watch whose folder left the root's path is replaced by one of the
  // folder there now, with a gap: what changed between is not known.
  Result<AttachOk, std::string> attach(std::uint32_t library_id, const std::string& uuid,
                                       const std::filesystem::path& root) override;
  void detach(std::uint32_t library_id) override { watches_.erase(library_id); }
  // Only a watch that still stands at the root's path counts.
  bool contains(std::uint32_t library_id) const override {
    auto it = watches_.find(library_id);
    return it != watches_.end() && it->second->watches_its_root();
  }
  std::vector<JournalEvent> poll(std::uint64_t) override { return {}; }
  std::optional<std::uint64_t> next_poll_due() const override { return std::nullopt; }
  std::optional<std::uint64_t> batch_mark(std::uint32_t) override { return std::nullopt; }
  bool acknowledge(std::uint32_t, bool, std::optional<std::uint64_t>) override { return true; }
  bool reload_dir_frns(std::uint32_t) override { return true; }
  // Nothing to persist: a notification watch has no position to resume from,
  // so start-up always reconciles its libraries with a full scan.
  void persist_positions() override {}

 private:
  FolderWatchFactory& factory_;
  Send send_;
  std::map<std::uint32_t, std::unique_ptr<FolderWatch>> watches_;
};

}  // namespace orvane::infra::watch
