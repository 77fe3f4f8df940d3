#pragma once
// The second stage of the set-up on the real subsystems: shared state of the
// scanning, watching and index-keeping subsystems, and their background
// workers, each a named thread stopped by the exit callback.
#include <vector>

#include "shell/app_handle.h"
#include "startup/services.h"

namespace orvane::assembly {

// Registers ScanCoordinator, WriteGate, PendingDeletions, PendingResyncs,
// PendingDirRemovals, the root resolver table, RootCacheState and
// BackgroundThreads, and points the start-up hand-off at the watcher and the
// root-presence loop. Needs Db registered (skips the Db-backed values otherwise).
void register_second_stage_state(const shell::AppHandle& app);

// In start order: the library mutation worker ("library-mutation"), the
// library watcher ("library-watcher"; on this platform every watched library
// gets a full differential scan once start-up hands over), and the
// root-presence loop ("root-presence"), the background analysis worker
// ("analysis-worker") and the scratch analysis ("scratch-analysis"). Each
// registers the sending end of its channel (LibraryMutationQueue, WatchControl,
// RootPresenceState, SimilarityWorkerSignal, ScratchAnalysisSignal) first.
std::vector<startup::WorkerStart> second_stage_workers();

// Asks the background analysis worker for one more cycle; nothing before it
// started. Any thread.
void wake_analysis(const shell::AppHandle& app);
// The first cycles after start-up: the library worker's and the scratch analysis's.
void wake_startup_analysis(const shell::AppHandle& app);

}  // namespace orvane::assembly
