#pragma once
// Shared state objects that the assembly registers and the commands look up,
// belonging to no single subsystem: the index folder, the sending ends of the
// background workers' channels, and the root cache.
#include <filesystem>
#include <memory>
#include <string>

#include "base/poisonable_mutex.h"
#include "scan/library_mutation.h"
#include "scan/root_cache.h"
#include "scan/root_presence.h"
#include "watch/watcher_messages.h"

namespace orvane::domain::library {

// `<data folder>/index`: where the search index keeps its files (made on first save).
struct IndexDir {
  std::filesystem::path path;
};

// The sending end of the library watcher's control channel.
class WatchControl {
 public:
  explicit WatchControl(std::shared_ptr<infra::watch::WatcherChannel> channel)
      : channel_(std::move(channel)) {}
  // False when the watcher has stopped (the message is dropped). Never blocks
  // for long: the channel holds thousands of messages.
  bool send(infra::watch::WatcherMessage message) { return channel_->send(std::move(message)); }

 private:
  std::shared_ptr<infra::watch::WatcherChannel> channel_;
};

// The wake-up of the library mutation worker (libraries deleted or re-scanned).
using LibraryMutationQueue = infra::scan::MutationWorkerKick;

// Root presence marks and the wake-up of the root-presence loop.
using RootPresenceState = infra::scan::RootPresence;

// "library-roots.json" of the data folder in effect, loaded at start.
struct RootCacheState {
  std::filesystem::path folder;
  PoisonableMutex<infra::scan::RootCache> cache;
};

}  // namespace orvane::domain::library
