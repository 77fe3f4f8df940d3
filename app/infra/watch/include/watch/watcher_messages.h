#pragma once
// What reaches the library watcher thread: commands from the application and
// reports of the notification engine. Closing the channel stops the watcher.
#include <cstdint>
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
struct EngineError {
  std::uint32_t library_id = 0;
  std::string message;
};

using WatcherMessage = std::variant<RefreshTargets, StartReconcile, MarkLibraryDirty, EngineError>;
using WatcherChannel = BoundedChannel<WatcherMessage>;

inline constexpr std::size_t kWatcherChannelCapacity = 4096;

}  // namespace orvane::infra::watch
