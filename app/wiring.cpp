// Which subsystem serves each step of the start-up in this build. A subsystem
// that lands sets its member here; members left empty run on stand-ins.
#include "startup/wiring.h"

#include "assembly/database_service.h"
#include "base/logging.h"
#include "assembly/index_service.h"
#include "assembly/scratch_store.h"
#include "assembly/second_stage.h"
#include "commands_collections/register.h"
#include "cli/app_requests.h"
#include "cli/daw_sound_records.h"
#include "commands_library/register.h"
#include "commands_mcp/mcp_service.h"
#include "commands_mcp/register.h"
#include "commands_playback/register.h"
#include "commands_daw/register.h"
#include "commands_export/register.h"
#include "commands_search/gtk_clipboard.h"
#include "commands_search/register.h"
#include "commands_settings/register.h"
#include "commands_scratch/register.h"
#include "commands_segments/register.h"
#include "commands_similarity/register.h"
#include "commands_tags/register.h"
#include "commands_transfer/register.h"
#include "database/db.h"
#include "domain_change_events/scratch_changed.h"
#include "domain_mutation/startup_recovery.h"
#include "domain_mutation/undo_history.h"
#include "domain_scratch/analysis_records.h"
#include "domain_scratch/scratch_store.h"
#include "platform/process.h"
#include "scratch_cli/register.h"
#include "database/errors.h"
#include "startup/background_threads.h"
#include "startup/flags.h"

namespace orvane::startup {

Wiring make_wiring() {
  Wiring w;
  w.database = assembly::make_database_service();  // open and migrate the databases
  w.index = assembly::make_index_service();        // compose, rebuild and swap, save
  w.recover_undo_journal = [](StartupCatalogue& catalogue) -> std::optional<UndoRecoveryFailure> {  // undo journal crash recovery
    shell::StateRegistry opened;  // the catalogue hands its Db over through a registry
    catalogue.register_state(opened);
    auto db = opened.try_get<infra::database::Db>();
    if (!db) return std::nullopt;
    // An exit signal waits, blocked, for the exit loop: the repair stops for it.
    auto failed = domain::mutation::recover_journal_at_startup(*db, platform::exit_signal_pending);
    if (!failed) return std::nullopt;
    // A full or failing data disk is the user's to mend: the start says so.
    const bool full = infra::database::is_disk_full_text(failed->error);
    if (!full && !infra::database::is_storage_failure_text(failed->error)) return std::nullopt;
    return UndoRecoveryFailure{DbOpenError{full ? DbOpenError::Kind::DiskFull : DbOpenError::Kind::Storage,
                                           db->data_dir().parent_path().string(), 0, 0, failed->error},
                               failed->change_cut_off};
  };
  // w.register_early_state = ...; OpIndexState, similar-segments service
  // clip-stale-cleanup; orvane-daw-sweep comes with the DAW link
  w.start_cleanup_threads = [](const shell::AppHandle& app) {
    auto job = commands::export_commands::clip_stale_sweep_job(app);
    if (!job) return;
    auto thread = NamedThread::spawn("clip-stale-cleanup", std::move(*job));
    if (!thread) {
      logging::warn("orvane::commands::clip_drag",
                    "部分 D&D: 起動時の掃除を始められませんでした: {}", thread.error().message);
      return;
    }
    // The sweep ends by itself; the registry joins it when the program ends.
    struct ClipSweepThread {
      NamedThread thread;
    };
    app.state().manage(std::make_shared<ClipSweepThread>(ClipSweepThread{std::move(*thread)}));
  };
  w.register_second_stage_state = [](const shell::AppHandle& app) {
    assembly::register_second_stage_state(app);  // scans, watchers, gates
    commands::settings::manage_settings_states(app);  // layout file, launch facts, desktop
    commands::search::manage_search_states(app.state());
    commands::tags::manage_change_states(app);  // data epoch, outside changes, operation index
    commands::collections::manage_collection_states(app.state());  // the folder list's union
    commands::similarity::manage_similarity_states(app.state());  // the similarity index
    commands::segments::manage_segment_service(app.state(), startup::app_exiting);  // similar segments, nothing opened yet
    commands::library::manage_library_states(app);  // scan queue, the scan's index view
    commands::transfer::manage_transfer_states(app);  // running transfer jobs and their cancel tokens
    commands::daw::manage_daw_states(app);  // the DAW link that drags re-target their drops through
    // What a send tells the DAW of each sound, read as the command line prints it.
    app.state().manage(std::make_shared<daw::SoundRecords>(cli::daw_sound_records(app)));
    commands::playback::start_playback(app);  // audio engine, output devices
    // Closed with the background work, before set-up's own connection, so
    // the last close checkpoints and removes the write-ahead log.
    if (auto store = app.state().try_get<domain::scratch::ScratchStore>()) {
      app.state().get<BackgroundThreads>()->add("scratch-store", NamedThread{},
                                                [store] { store->close(); });
    }
    // Drag clips still waiting for their clean-up stay when the program ends.
    app.state().get<BackgroundThreads>()->add("clip-cleanup", NamedThread{}, [] {
      commands::export_commands::drag_cleanup_waits()->stop();
    });
    // The one undo step that command-line and assistant changes share.
    app.state().manage(std::make_shared<domain::mutation::UndoHistory>());
    if (!app.host().headless()) {
      app.state().manage<domain::search::ClipboardFileReader>(
          commands::search::make_gtk_clipboard_reader());
      app.state().manage<domain::search::ClipboardFileWriter>(
          commands::search::make_gtk_clipboard_writer());
    }
  };
  w.workers = assembly::second_stage_workers();  // mutation worker, watcher, root presence, analysis
  w.wake_analysis = assembly::wake_startup_analysis;  // the first analysis cycles after start-up
  w.workers.push_back(commands::library::scan_queue_worker());  // one scan at a time
  w.start_mcp = [](const shell::AppHandle& app) {  // MCP serving when the AI switch is on
    commands::mcp::start_mcp_at_startup(app, ORVANE_VERSION);
  };
  w.match_library_roots = commands::library::match_library_roots_at_startup;  // portable root matching
  // w.on_page_load = ...;         launch-request receiver (main window page loads)
  // w.match_library_roots = ...;  portable root matching
  w.on_page_load = scratch_cli::on_page_load;  // launch requests wait for the reloaded page
  // The scratch store and the readers over it; none when set-up could not open scratch.db.
  w.manage_scratch_store = assembly::manage_scratch_store;
  // scratch-loop-backfill: loop points of copies whose header was never read.
  w.backfill_scratch_loop_points = [](const shell::AppHandle& app) {
    auto store = app.state().try_get<domain::scratch::ScratchStore>();
    if (!store) return;
    auto done = domain::scratch::backfill_scratch_loop_points(*store);
    if (done && done->filled > 0) domain::change_events::notify_scratch_changed(app);
  };
  w.cli_requests = cli::make_cli_requests(  // command-line requests, launch-request lines, the retired api
      ORVANE_VERSION, [](std::string_view line) { scratch_cli::launch_delivery()->receive(line); },
      cli::retired_daw_api());
  w.register_commands = [](commands::Dispatcher& d) {
    commands::search::register_search_commands(d);      // search, sort, facets, paths
    commands::library::register_library_commands(d);    // scans, registration, listings
    commands::playback::register_playback_commands(d);  // playback, waveforms, history
    commands::settings::register_settings_commands(d);  // settings, windows, dialogs
    commands::tags::register_tag_commands(d);           // tags, ratings, the tag tree
    commands::collections::register_collection_commands(d);  // collections, operation index
    commands::scratch::register_scratch_commands(d);    // scratch add, list, remove, reorder, clear
    commands::transfer::register_transfer_commands(d);  // library bundles, collection files, their cancels
    commands::export_commands::register_clip_folder_commands(d);  // the clip folder setting, shown in the file manager
    commands::export_commands::register_clipboard_commands(d);    // clipboard file lists
    commands::export_commands::register_drag_commands(d);  // files and clips dragged out, discarding a DAW's clip
    commands::similarity::register_similarity_commands(d);  // search_similar, similar_facets_for_keys
    commands::segments::register_segment_commands(d);       // similar_segments_select, similar_segments_prefetch
    scratch_cli::register_scratch_cli_commands(d);      // scratch_cli_ready, cli_screen_ready, cli_screen_answer
    commands::mcp::register_mcp_commands(d);            // AI switch and state, rules file, AI-client setup
    commands::daw::register_daw_commands(d);            // send to REAPER, DAW preferences
  };
  return w;
}

}  // namespace orvane::startup
