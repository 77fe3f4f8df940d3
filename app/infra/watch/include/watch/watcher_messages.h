#pragma once
// What reaches the library watcher thread: commands from the application and
// reports of the notification engine. Closing the channel stops the watcher.
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "base/channel.h"

namespace orvane::infra::watch {

struct RefreshTargets {};
struct StartReconcile {};
// `dirs` absent: the whole library is dirty.
struct MarkLibraryDirty {
  std::uint32_t library_id = 0;
  std::optional<std::set<std::string>> dirs;
};
// The watched root folder itself was moved away, deleted or unmounted: its
// watch follows it no more, and the folder at the path is to be watched.
struct RootLeft {
  std::uint32_t library_id = 0;
};
struct EngineError {
  std::uint32_t library_id = 0;
  std::string message;
};

// What came of the user's confirmation that a held library's files really were
// deleted.
struct RemovalConfirmation {
  enum class Kind {
    Applied,    // the removals went through and the hold is over
    NotHeld,    // nothing waited for a confirmation
    StillHeld,  // the folder still cannot be read: confirming changes nothing
    NotConnected,  // the folder at the root is not the library's own: nothing removed
    Busy,       // another scan or change has the library; nothing was written
    Failed,
  };
  Kind kind = Kind::Failed;
  std::uint32_t removed = 0;
  std::string reason;
};
// Runs the held library's synchronisation at once with its removals allowed,
// and answers through `answer`. A dry run makes the same comparison and
// answers what it would remove, writing nothing.
struct ConfirmRemovals {
  std::uint32_t library_id = 0;
  bool dry_run = false;
  std::shared_ptr<std::promise<RemovalConfirmation>> answer;
};

using WatcherMessage =
    std::variant<RefreshTargets, StartReconcile, MarkLibraryDirty, RootLeft, EngineError, ConfirmRemovals>;
using WatcherChannel = BoundedChannel<WatcherMessage>;

inline constexpr std::size_t kWatcherChannelCapacity = 4096;

}  // namespace orvane::infra::watch
