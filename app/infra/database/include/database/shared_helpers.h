#pragma once
// The process-wide cancel flag of start-up root matching.
#include <atomic>

namespace orvane::infra::database {

// The start-up matching cancel flag: false at process start, set by the cancel
// command, cleared by the searches that start matching. Read without a lock.
std::atomic<bool>& startup_matching_cancel_flag();
inline bool startup_matching_cancel_requested() { return startup_matching_cancel_flag().load(); }

}  // namespace orvane::infra::database
