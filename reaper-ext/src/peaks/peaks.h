#pragma once
// Peaks of placed takes, built in slices on the host's timer within 8 ms per
// tick, so the main thread stays responsive. Main thread only.
#include <cstddef>
#include <vector>

#include "reaper_orvane/host_interface.h"

namespace orvane::reaper {

// Begins a build for each take whose file has no peaks yet (one per file).
void queue_peak_builds(const std::vector<reaper_host::MediaItem_Take*>& takes);
// One timer tick's peak work.
void run_peak_tick();
// Unload: discards the pending builds; gives how many there were.
size_t drop_pending_peaks();

}  // namespace orvane::reaper
