#pragma once
// Wiring of the library commands into the program: the shared states and the
// scan queue's worker that set-up starts once, and the dispatcher bodies.
#include "dispatcher/dispatcher.h"
#include "shell/app_handle.h"
#include "startup/services.h"

namespace orvane::commands::library {

// ScanQueue and the scan's view of the search index (ScanIndexPort, over
// SearchIndexState and IndexDir as the registry holds them when a scan runs).
// Call once in set-up.
void manage_library_states(const shell::AppHandle& app);

// Starts the "scan-queue" thread, stopped and joined at exit through
// BackgroundThreads. Needs Db, ScanCoordinator, WriteGate and ScanQueue.
startup::WorkerStart scan_queue_worker();

// Portable edition, set-up: finds every library's root again, with progress
// on the splash window, and stores the report the front-end reads.
void match_library_roots_at_startup(const shell::AppHandle& app);

// Gives the library commands their bodies. Progress records go to the calling
// window as "orvane://progress" with {"channel": <onProgress>, "payload": <record>};
// changes go to every window as "data-changed" with {"domains": [...]}.
void register_library_commands(commands::Dispatcher& dispatcher);

}  // namespace orvane::commands::library
