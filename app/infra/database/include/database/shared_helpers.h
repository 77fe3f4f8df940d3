#pragma once
// Small helpers other subsystems share: the command line's heartbeat wait
// loop and the process-wide cancel flag of start-up root matching.
#include <atomic>
#include <chrono>

#include "base/channel.h"

namespace orvane::infra::database {

struct HeartbeatStop {};

// The body of the heartbeat ticker thread: waits on `stop` up to `interval`;
// each wait that runs out sets `tick` (the owner clears it). Returns when a
// stop message arrives or the channel is closed. Blocks; its own thread.
void heartbeat_wait_loop(BoundedChannel<HeartbeatStop>& stop, std::chrono::nanoseconds interval,
                         std::atomic<bool>& tick);

// The start-up matching cancel flag: false at process start, set by the cancel
// command, cleared by the searches that start matching. Read without a lock.
std::atomic<bool>& startup_matching_cancel_flag();
inline bool startup_matching_cancel_requested() { return startup_matching_cancel_flag().load(); }

}  // namespace orvane::infra::database
