#pragma once
// The revisions of the collection tree as the windows follow it: every
// "data-changed" with collections is one revision, and the log remembers,
// for the recent ones, which nodes each changed. A window that holds the
// tree at one revision asks what changed since it and reads only those
// nodes; when the log cannot say (an entry that named nothing, a revision
// older than it keeps, too many nodes) the window reads the whole tree.
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "database/collection_touches.h"

namespace orvane::domain::change_events {

class CollectionRevisions {
 public:
  // The revision given to one more change, with the nodes it names (none:
  // it cannot say).
  std::uint64_t record(std::optional<infra::database::CollectionTouches> named);

  struct Since {
    std::uint64_t revision = 0;  // now
    // Every node changed after the revision asked for; none: read the whole tree.
    std::optional<infra::database::CollectionTouches> changed;
  };
  Since since(std::uint64_t revision) const;
  std::uint64_t revision() const;

 private:
  static constexpr std::size_t kKept = 256;
  mutable std::mutex mutex_;
  std::uint64_t revision_ = 0;
  std::deque<std::pair<std::uint64_t, std::optional<infra::database::CollectionTouches>>> recent_;
};

}  // namespace orvane::domain::change_events
