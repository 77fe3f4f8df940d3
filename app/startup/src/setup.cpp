// The set-up routine: one readable list of steps, each a call into its owner.
#include "startup/setup.h"

#include <uuid/uuid.h>

#include <cstdio>
#include <thread>

#include "base/logging.h"
#include "base/named_thread.h"
#include "platform/data_paths.h"
#include "platform/instance_lock.h"
#include "platform/process.h"
#include "startup/cli_listener.h"
#include "startup/data_cleanups.h"
#include "startup/default_folders.h"
#include "startup/fatal.h"
#include "startup/flags.h"
#include "startup/init_thread.h"
#include "startup/panic_hook.h"
#include "startup/scratch_store.h"
#include "startup/settings.h"
#include "startup/unwired.h"

namespace orvane::startup {
namespace {

// Runs the program's start in a fixed order, from folders, logging and crash recording through
// databases and recovery to workers, listeners and the index thread. Each stage relies on the ones
// before it, and shared objects are handed on through the application's state. Trouble with the
// data folders, the main databases or a worker ends the process, while the scratch store and the
// command-line listener only log a warning and are left out. Slow index work goes to a detached
// thread at the very end, so that setup can return.
constexpr std::string_view kApp = "orvane";

// For failures before or outside the logger, so the text goes to stderr. _Exit runs no destructors
// or exit handlers, which is why the stream is flushed by hand.
[[noreturn]] void stop_start(std::string_view what, std::string_view detail = {}) {
  std::string line = "[startup] " + std::string(what);
  if (!detail.empty()) line += ": " + std::string(detail);
  line += "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  std::_Exit(1);
}

// Steps 1-2: a folder that must exist for the start to go on. It is made (or
// repaired to) owner-only: the catalogue, its paths and the logs inside are
// nobody else's business on a shared machine.
fs::path require_folder(std::optional<fs::path> folder, std::string_view missing,
                        std::string_view create_failed) {
  // No folder could be determined at all, which is reported apart from one that could not be
  // created.
  if (!folder) stop_start(missing);
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) stop_start(create_failed, ec.message());
  // Only the group's and others' rights go: an owner's own read-only choice is
  // reported below, not overridden. A file system without modes (a FAT stick
  // of the portable edition) refuses, which is no reason to stop.
  fs::permissions(*folder, fs::perms::group_all | fs::perms::others_all, fs::perm_options::remove, ec);
  // Tested after the rights were narrowed, so the answer holds for the folder as it will be used.
  if (auto writable = platform::check_folder_writable(*folder); !writable)
    fail_data_folder_read_only(platform::display_path(*folder), writable.error());
  return *folder;
}

std::string random_uuid() {
  uuid_t id;
  uuid_generate_random(id);
  // 36 characters of text and the closing NUL.
  char text[37];
  uuid_unparse_lower(id, text);
  return text;
}

// Step 8: every window the shell was to create has a working web view.
void check_start_windows(const shell::AppHandle& app, const shell::AppContext& context) {
  // A headless host has no windows to look at.
  if (app.host().headless()) return;
  bool all_ok = true;
  for (const auto& w : context.windows) {
    if (!w.create_at_start) continue;
    // A missing window is logged and the loop goes on, so one start reports every window that
    // failed.
    if (!app.host().window_exists(w.label)) {
      logging::record(logging::Level::Error, kApp,
                      "起動時のウィンドウが登録されていません (WebView を作成できませんでした)",
                      {{"label", w.label}});
      all_ok = false;
      continue;
    }
    // A window can be registered while its web view failed; asking for the current address brings
    // that to light.
    if (auto url = app.host().current_url(w.label); !url) {
      logging::record(logging::Level::Error, kApp,
                      "起動時のウィンドウの WebView を作成できませんでした (WebView2 / WKWebView "
                      "の作成失敗。画面が表示されません)",
                      {{"label", w.label}, {"error", url.error()}});
      all_ok = false;
    }
  }
  if (all_ok) logging::info(kApp, "起動時のウィンドウの WebView を作成しました");
}

// Step 9.
void mark_test_profile_title(const shell::AppHandle& app) {
  const char* dir = std::getenv("ORVANE_E2E_DATA_DIR");
  const char* allow = std::getenv("ORVANE_ALLOW_TEST_PROFILE_OVERRIDE");
  // Both variables are needed and the second must be exactly "1"; otherwise the title stays as it
  // is.
  if (!dir || !allow || std::string_view(allow) != "1") return;
  (void)app.host().set_title(shell::kMainLabel, "Orvane — ⚠ E2E 隔離テスト (データは一時フォルダ)");
}

// Step 10: folders the web view runtime may leave empty; only empty ones go.
void remove_empty_default_folders() {
  remove_if_empty_folder(roaming_app_folder());
  // The standard folder is considered only when a portable root was found, and goes only if it is
  // empty.
  if (platform::detect_portable_root()) remove_if_empty_folder(platform::standard_data_folder());
}

// Step 11: the two fatal cases end the program here.
std::shared_ptr<StartupCatalogue> open_databases(DatabaseService& service, const fs::path& db_dir) {
  auto opened = service.open(db_dir);
  if (opened) return *opened;
  // Each kind of failure has its own report. The order does not matter among the tests, but the
  // general report must stay last, as it takes whatever they let through.
  const DbOpenError& e = opened.error();
  if (e.kind == DbOpenError::Kind::SchemaTooNew) fail_schema_too_new(e.label, e.found, e.supported);
  if (e.kind == DbOpenError::Kind::Damaged) fail_damaged_database(e.label, e.damage_reason());
  // A full disk and other storage trouble share one report; the last argument tells them apart.
  if (e.kind == DbOpenError::Kind::DiskFull || e.kind == DbOpenError::Kind::Storage)
    fail_data_disk(platform::display_path(e.label), e.message, e.kind == DbOpenError::Kind::DiskFull);
  fail_database_open(e.message);
}

// Step 15.
void report_ucs_rewrite(const StartupCatalogue& catalogue) {
  auto [converted, needs_review] = catalogue.ucs_rewrite_counts();
  // Nothing was converted and nothing is left to look at, so an ordinary start logs no line.
  if (converted == 0 && needs_review == 0) return;
  logging::record(logging::Level::Warn, kApp, "スマコレの UCS 条件をタグ指定へ移行しました",
                  {{"converted", std::to_string(converted)},
                   {"needs_review", std::to_string(needs_review)}});
}

// Steps 20-24: the scratch store and its clean-ups; without it the program runs
// without a scratch area.
void open_scratch_store(const shell::AppHandle& app, const fs::path& data,
                        StartupCatalogue& catalogue,
                        const std::function<void(const shell::AppHandle&)>& manage,
                        const std::function<void(const shell::AppHandle&)>& backfill) {
  constexpr std::string_view kScratch = "orvane::scratch";
  // The only failure here that gives up the store. Those further down are logged and the store is
  // still put to use.
  auto opened = open_scratch_db(data);
  if (!opened) {
    logging::record(logging::Level::Warn, kScratch, "スクラッチ DB を開けませんでした (スクラッチ機能は利用できません)",
                    {{"error", opened.error()}});
    return;
  }
  std::shared_ptr<ScratchDb> store = std::move(*opened);
  // Runs before the store is put into the application's state, so no command can add or remove
  // items during the clean-up.
  if (auto cleaned = clean_scratch_orphans(*store); !cleaned) {
    logging::record(logging::Level::Warn, kScratch, "スクラッチの孤児掃除に失敗しました (次回起動で再試行)",
                    {{"error", cleaned.error()}});
  }
  // Clears the failure marks of earlier runs, so that those items are analysed again.
  if (auto retried = reset_scratch_analysis_failures(*store); !retried) {
    logging::record(logging::Level::Warn, kScratch, "解析失敗マークの解除に失敗しました (対象は解析されないままです)",
                    {{"error", retried.error()}});
  } else if (*retried > 0) {
    logging::record(logging::Level::Info, kScratch, "前回解析できなかったスクラッチを再試行対象に戻しました",
                    {{"retried", std::to_string(*retried)}});
  }
  // A warning only. If the roots cannot be read, the check is skipped without a message.
  if (auto roots = catalogue.library_roots()) {
    if (auto root = scratch_files_inside_root(store->dir, *roots)) {
      logging::record(logging::Level::Warn, kScratch,
                      "スクラッチの保存先がライブラリルート配下にあります (取り込みは拒否されます)",
                      {{"library_root", *root}});
    }
  }
  // Has to come before the two callbacks: they are given only `app`, so the store can reach them
  // just through its state.
  app.state().manage(store);
  // The backfill writes through the commands' store, under their mutation lock.
  if (manage) manage(app);
  if (!backfill) return;
  // Captures `app` and `backfill` by value, because the detached thread can outlive this call and
  // its reference parameters.
  auto thread = NamedThread::spawn("scratch-loop-backfill", [app, backfill] { backfill(app); });
  if (!thread) {
    logging::record(logging::Level::Warn, kScratch,
                    "スクラッチのループ点の読み直しを開始できませんでした (次回起動で再試行)",
                    {{"error", thread.error().message}});
    return;
  }
  thread->detach();
}

// Steps 26-38: each worker registers its state and starts; a failure stops the start.
void start_workers(const shell::AppHandle& app, const std::vector<WorkerStart>& workers) {
  // Started in list order. The first failure ends the process, so later workers are not tried.
  for (const auto& w : workers) {
    if (auto started = w.start(app); !started) stop_start("failed to spawn thread", w.what + ": " + started.error());
  }
}

// Steps 34-35: inputs of the library watcher and the start-up root check.
void read_watch_settings(StartupCatalogue& catalogue) {
  std::uint32_t minutes = read_watch_reconcile_minutes(catalogue);
  // The minutes are at most 180, so the product is at most 10,800,000 and fits in 32 bits. The
  // default of 15 gives 900,000.
  set_watch_reconcile_interval_ms(minutes * 60000u);
  auto watched = catalogue.watched_library_ids();
  if (!watched) {
    logging::record(logging::Level::Warn, "orvane::infra::root_presence",
                    "起動時の watch ON のライブラリを読めません (起動時の赤トーストは抑止しません)",
                    {{"error", watched.error()}});
  }
  // If the read failed, an empty list is stored and the start goes on.
  set_libraries_watched_at_start(watched ? *watched : std::vector<std::uint32_t>{});
}

// Step 42: the command-line listener, for the same folders the client computes.
void start_command_line_listener(const shell::AppHandle& app, std::shared_ptr<CliRequestHandler> handler) {
  const auto& portable = platform::detect_portable_root();
  // A portable root takes precedence; otherwise it is the local data root, not the shared one. The
  // client must arrive at the same folder to find the listener.
  std::optional<fs::path> pipe_root = portable ? std::optional<fs::path>(*portable) : platform::data_root();
  if (!pipe_root) {
    logging::warn(kApp, "CLI api: データ root を決められないため待ち受けを張りません (orvane api は使えません)");
    return;
  }
  auto started = start_cli_listener(app, *pipe_root, handler ? handler : make_unavailable_cli_handler());
  if (!started) {
    logging::record(logging::Level::Warn, "orvane::scratch_cli", "CLI スクラッチ追加: 転送の待ち受けを開始できません (CLI 窓口は無効)",
                    {{"error", started.error()}});
    return;
  }
  // Handed to the application's state so that the handle outlives this function.
  app.state().manage(std::make_shared<CliListenerHandle>(*started));
}

// Step 46.
void start_initialisation_thread(InitInputs inputs) {
  try {
    // std::thread keeps its own moved copy of the inputs, so the reference the function takes
    // stays valid after setup has returned.
    std::thread(run_startup_initialisation, std::move(inputs)).detach();
  } catch (const std::system_error& e) {
    stop_start("failed to spawn thread", e.what());
  }
}

}  // namespace

void log_run_banner(std::string_view version) {
  constexpr std::string_view kLog = "orvane::logging";
  logging::info(kLog, "=== セッション開始 ===");
  logging::info(kLog, "アプリバージョン: {}", version);
  logging::info(kLog, "OS: {} {}", "linux", "x86_64");
  // New for each run, which lets the lines of one session be told apart in a shared log.
  logging::info(kLog, "セッション ID: {}", random_uuid());
}

// Call once per process: it installs process-wide handlers and starts threads that nothing here
// joins. Optional parts of the wiring may be empty and are tested before use.
void setup(const shell::AppHandle& app, const SetupInputs& in) {
  const Wiring& w = in.wiring;
  // The databases, scratch store and index live under the shared root; logs go to the local root.
  // Both must be writable.
  fs::path data = require_folder(platform::shared_data_root(), "data root is required", "create data root");
  fs::path local = require_folder(platform::data_root(), "local data root is required",
                                  "create local data root");
  // The crash hook writes through the logger, so it is installed only when logging was set up.
  if (logging::setup_logging(local)) {
    install_panic_hook();
    log_run_banner(in.context->version);
  }
  if (app.host().headless()) mark_splash_closed();  // no splash: watchers and root checks start
  check_start_windows(app, *in.context);
  mark_test_profile_title(app);
  remove_empty_default_folders();

  fs::path db_dir = data / "db_v5";
  // A missing database service is replaced by a placeholder, so the code below needs no null
  // check.
  auto database = w.database ? w.database : make_unwired_database();
  std::shared_ptr<StartupCatalogue> catalogue = open_databases(*database, db_dir);
  app.state().manage(catalogue);  // the exit steps close it
  remove_stale_plan_sandboxes(data / "tmp", platform::current_pid(), &platform::process_exists);
  if (platform::detect_portable_root()) catalogue->make_root_resolver_present();
  move_aside_orphan_library_folders(db_dir, *catalogue);
  report_ucs_rewrite(*catalogue);
  // Comes before the workers and listeners start, so an interrupted change is dealt with before
  // they can touch the data.
  if (w.recover_undo_journal) {
    if (auto failed = w.recover_undo_journal(*catalogue)) {
      const DbOpenError& disk = failed->disk;
      const bool full = disk.kind == DbOpenError::Kind::DiskFull;
      // Tested first, because a change cut off half way needs its own report; the general one
      // below would hide it.
      if (failed->change_cut_off) fail_data_disk_unfinished_change(platform::display_path(disk.label), disk.message, full);
      fail_data_disk(platform::display_path(disk.label), disk.message, full);
    }
  }

  catalogue->register_state(app.state());
  if (w.register_early_state) w.register_early_state(app, *catalogue);
  if (w.start_cleanup_threads) w.start_cleanup_threads(app);
  open_scratch_store(app, data, *catalogue, w.manage_scratch_store, w.backfill_scratch_loop_points);
  clear_import_staging(db_dir);

  auto index = w.index ? w.index : make_unwired_index();
  // The same folder is given to the initialisation thread below. The two must agree, or the index
  // would be registered for one place and loaded from another.
  index->register_state(app.state(), data / "index");
  if (w.register_second_stage_state) w.register_second_stage_state(app);
  // Has to precede start_workers, since the watcher may read these values as soon as it runs.
  read_watch_settings(*catalogue);
  start_workers(app, w.workers);
  logging::info(kApp, "orvane starting (db_v5 at {})", db_dir.string());
  if (!platform::instance_lock_kept())
    logging::warn(kApp, "instance.lock を保持できませんでした (旧 --probe-audio は未起動と判定しうる)");

  if (w.start_mcp) w.start_mcp(app);
  start_command_line_listener(app, w.cli_requests);
  // Window icon and first-start size: the window configuration carries both.

  InitInputs init{app, data / "index", catalogue, index, nullptr, nullptr, std::chrono::seconds(5)};
  // Left null when not wired; the thread tests it before calling. The wrapper carries its own copy
  // of `app` because it runs after setup has returned.
  if (w.wake_analysis) init.wake_analysis = [app, wake = w.wake_analysis] { wake(app); };
  // Roots are matched again only for a portable start; otherwise the callback stays null and that
  // phase is skipped.
  if (platform::detect_portable_root()) init.match_library_roots = w.match_library_roots;
  // Last, because the thread uses the catalogue, the index and the application's state prepared
  // above. It shares ownership of the first two.
  start_initialisation_thread(std::move(init));
}

}  // namespace orvane::startup
