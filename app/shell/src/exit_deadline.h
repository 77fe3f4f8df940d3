#pragma once
// An exit signal ends the process within a bound, whatever still runs: the
// exit steps wait for the work in progress to stop (a change stops before its
// next step and takes itself back), and one that does not stop in time ends
// with the process; the undo journal takes a change cut short back at the
// next start, as after a kill.
#include <chrono>

namespace orvane::shell {

inline constexpr std::chrono::seconds kExitDeadline{10};

// From the first call on, the process has kExitDeadline to end by itself.
void arm_exit_deadline();

}  // namespace orvane::shell
