#include "database/shared_helpers.h"

namespace orvane::infra::database {

void heartbeat_wait_loop(BoundedChannel<HeartbeatStop>& stop, std::chrono::nanoseconds interval,
                         std::atomic<bool>& tick) {
  for (;;) {
    if (stop.receive_for(interval)) return;
    if (stop.is_closed()) return;  // every sender is gone
    tick.store(true);
  }
}

std::atomic<bool>& startup_matching_cancel_flag() {
  static std::atomic<bool> flag{false};
  return flag;
}

}  // namespace orvane::infra::database
