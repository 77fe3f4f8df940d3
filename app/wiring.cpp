// Which subsystem serves each step of the start-up in this build. A subsystem
// that lands sets its member here; members left empty run on stand-ins.
#include "startup/wiring.h"

namespace orvane::startup {

Wiring make_wiring() {
  Wiring w;
  // w.database = ...;             core data store: open and migrate the databases
  // w.index = ...;                search index: compose, rebuild and swap, save
  // w.recover_undo_journal = ...; undo journal crash recovery
  // w.register_early_state = ...; OpIndexState, similar-segments service
  // w.start_cleanup_threads = ...;clip-stale-cleanup, orvane-daw-sweep
  // w.register_second_stage_state = ...; w.workers = {...}; audio, scans, watchers, analysis
  // w.start_mcp = ...;            MCP services
  // w.match_library_roots = ...;  portable root matching
  // w.on_page_load = ...;         launch-request receiver (main window page loads)
  // w.backfill_scratch_loop_points = ...; scratch-loop-backfill thread body
  // w.cli_requests = ...;         command-line request handler
  return w;
}

}  // namespace orvane::startup
