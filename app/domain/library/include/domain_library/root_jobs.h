#pragma once
// The root jobs (location verification, root search, portable matching) run
// one at a time: a process-wide busy flag taken in one compare-and-swap. The
// cancel request of the one that runs is the start-up matching cancel flag
// (database/shared_helpers.h).
#include <atomic>
#include <cstdint>
#include <functional>

#include "database/shared_helpers.h"

namespace orvane::domain::library {

std::atomic<bool>& root_match_busy();

// Holds the busy flag while it lives; `held()` is false when another job ran.
class RootJobSlot {
 public:
  RootJobSlot();
  ~RootJobSlot();
  RootJobSlot(const RootJobSlot&) = delete;
  RootJobSlot& operator=(const RootJobSlot&) = delete;
  bool held() const { return held_; }

 private:
  bool held_;
};

// {current (1-based), total, visited} of a root job, for "portable-match-progress".
struct MatchProgress {
  std::uint64_t current = 0;
  std::uint64_t total = 0;
  std::uint32_t visited = 0;
};
using MatchProgressSink = std::function<void(const MatchProgress&)>;

}  // namespace orvane::domain::library
