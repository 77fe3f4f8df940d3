#pragma once
// The subsystems the set-up routine calls into. Each member is one owner's
// entry point; a subsystem that lands sets its member in make_wiring() (one
// line), and the routine's order stays in setup.cpp.
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "dispatcher/dispatcher.h"
#include "startup/services.h"

namespace orvane::startup {

struct UndoRecoveryFailure {
  DbOpenError disk;  // DiskFull or Storage
  bool change_cut_off = true;
};

struct Wiring {
  // Core data store: open and migrate the databases.
  std::shared_ptr<DatabaseService> database;
  // Search index: empty state, compose, rebuild and save.
  std::shared_ptr<IndexService> index;
  // Undo journal: crash recovery at start-up. It logs what it cannot settle
  // (a damaged undo.db too); a full or failing data disk that kept it from
  // settling is answered (kind DiskFull or Storage), and the start stops
  // with the data disk's box: about the change cut off at the last exit
  // when the journal holds one, about the databases when it could not be read.
  std::function<std::optional<UndoRecoveryFailure>(StartupCatalogue&)> recover_undo_journal;
  // Early shared state besides Db (OpIndexState, similar segments service).
  std::function<void(const shell::AppHandle&, StartupCatalogue&)> register_early_state;
  // Start-up clean-up threads (clip-stale-cleanup, orvane-daw-sweep).
  std::function<void(const shell::AppHandle&)> start_cleanup_threads;
  // Scratch area: registers the store the scratch commands share on the
  // scratch.db set-up opened, before the backfill below starts.
  std::function<void(const shell::AppHandle&)> manage_scratch_store;
  // Scratch area: re-reads loop points of scratch items (thread scratch-loop-backfill).
  std::function<void(const shell::AppHandle&)> backfill_scratch_loop_points;
  // Shared state of the second stage and the workers that go with it, in order.
  std::function<void(const shell::AppHandle&)> register_second_stage_state;
  std::vector<WorkerStart> workers;
  // Wakes the background analysis once start-up has loaded the index.
  std::function<void(const shell::AppHandle&)> wake_analysis;
  // MCP services at start-up (activity log, self-test, serving).
  std::function<void(const shell::AppHandle&)> start_mcp;
  // Portable edition: matching of moved library roots, reporting progress.
  std::function<void(const shell::AppHandle&)> match_library_roots;
  // The launch-request receiver learns each page load of the main window.
  std::function<void(const shell::AppHandle&, std::string_view label)> on_page_load;
  // Command-line requests; a stand-in answers "not available" until it lands.
  std::shared_ptr<CliRequestHandler> cli_requests;
  // Front-end commands of the subsystems that have landed: gives them their
  // bodies before the window shell starts delivering calls.
  std::function<void(commands::Dispatcher&)> register_commands;
};

// The wiring of this build.
Wiring make_wiring();

}  // namespace orvane::startup
