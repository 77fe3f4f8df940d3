// The exit callback.
#include "startup/exit_callback.h"

#include <unistd.h>

#include "base/logging.h"
#include "platform/data_paths.h"
#include "startup/background_threads.h"
#include "startup/cli_listener.h"
#include "startup/default_folders.h"
#include "startup/flags.h"
#include "startup/scratch_store.h"

namespace orvane::startup {
namespace {

// Reacts to the shell's run events and does the clean-up at exit. Destroying the main window or an
// exit request only marks the program as exiting; the Exit event then runs the steps, which stop
// the listener and workers, close the databases and delete the files other processes use to reach
// this one. Each step looks up its object in the shared state and is skipped if it was never
// registered, so an exit after a partial start works too.
constexpr std::string_view kStartup = "orvane::startup";

// The last name carries this process's id, as in "mcp-endpoint.json.tmp.4121.tmp", so another
// process's temporary file is not touched. Missing files are no error.
void remove_endpoint_files(const fs::path& folder) {
  std::error_code ec;
  for (const std::string& name :
       {std::string("mcp-endpoint.json"), std::string("mcp-endpoint.json.tmp"),
        "mcp-endpoint.json.tmp." + std::to_string(::getpid()) + ".tmp"}) {
    fs::remove(folder / name, ec);
  }
}

}  // namespace

void run_exit_steps(const shell::AppHandle& app) {
  if (auto handle = app.state().try_get<CliListenerHandle>()) {
    if (auto stopped = stop_cli_listener(*handle); !stopped) {
      logging::record(logging::Level::Debug, "orvane::scratch_cli",
                      "CLI スクラッチ追加: 停止用の自己接続に失敗 (終了処理のため無害)",
                      {{"error", stopped.error()}});
    }
  }
  logging::debug(kStartup, "Exit callback: 開始 (window-state プラグインの保存は完了済み)");
  // Workers finish their current step and stop before the databases close.
  if (auto threads = app.state().try_get<BackgroundThreads>()) threads->stop_all();
  // The process ends without destructors: what they would release goes here.
  if (auto catalogue = app.state().try_get<StartupCatalogue>()) catalogue->close_at_exit();
  if (auto scratch = app.state().try_get<ScratchDb>()) close_scratch_db(*scratch);
  std::error_code ec;
  // The path is deleted even if stopping the listener failed above.
  if (auto handle = app.state().try_get<CliListenerHandle>()) fs::remove(handle->pipe_path, ec);
  if (auto socket = app.state().try_get<ActivationSocket>()) fs::remove(socket->path, ec);
  auto local = platform::data_root_in_effect();
  if (local) remove_endpoint_files(*local);
  // Only a portable run checks the standard data folder, and it goes only if empty; a standard run
  // keeps its data there.
  if (platform::detect_portable_root()) remove_if_empty_folder(platform::standard_data_folder());
  remove_if_empty_folder(roaming_app_folder());
  logging::debug(kStartup, "Exit callback: 掃除完了");
}

void on_run_event(const shell::AppHandle& app, const shell::RunEvent& event) {
  switch (event.kind) {
    case shell::RunEventKind::ExitRequested:
      mark_app_exiting();
      return;
    case shell::RunEventKind::WindowDestroyed:
      if (event.label == shell::kSplashLabel && !splash_closed()) {
        // Closing the splash by hand quits, without the exit steps.
        app.host().exit(0, false);
      } else if (event.label == shell::kMainLabel) {
        // Set here already, before the Exit event arrives. Marking again later is expected: the
        // flag just stays true.
        mark_app_exiting();
        if (app.host().window_exists(shell::kHelpLabel)) (void)app.host().close(shell::kHelpLabel);
      }
      return;
    case shell::RunEventKind::Exit:
      mark_app_exiting();
      run_exit_steps(app);
      return;
  }
}

}  // namespace orvane::startup
