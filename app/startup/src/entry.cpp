// Process entry and mode choice, the start-up locks, the window shell assembly.
#include "startup/entry.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "base/logging.h"
#include "base/named_thread.h"
#include "dispatcher/dispatcher.h"
#include "frontend_assets/assets.h"
#include "platform/data_paths.h"
#include "platform/instance_lock.h"
#include "platform/layout_file.h"
#include "platform/process.h"
#include "platform/small_files.h"
#include "platform/startup_error.h"
#include "shell/asset_serving.h"
#include "startup/cli_listener.h"
#include "startup/command_line_entry.h"
#include "startup/exit_callback.h"
#include "startup/fatal.h"
#include "startup/setup.h"
#include "startup/startup_commands.h"
#include "startup/startup_texts.h"
#include "startup/ui_locale.h"
#include "startup/window_background.h"

namespace orvane::startup {
namespace {

constexpr auto kLockRetryPause = std::chrono::milliseconds(100);
constexpr int kLockRetries = 4;

[[noreturn]] void finish(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

void err_line(const std::string& line) { std::fputs((line + "\n").c_str(), stderr); }

bool g_first_start = true;

// A lock that cannot be taken counts as held: running without it could put two
// instances on one catalogue. The start stops and says why.
[[noreturn]] void lock_unavailable(std::string_view prefix, const fs::path& folder,
                                   const std::string& error) {
  std::string shown = platform::display_path(folder / platform::kInstanceLockName);
  err_line(std::string(prefix) + " instance.lock cannot be taken, so the start was stopped: " + shown + ": " + error);
  platform::show_startup_error(
      startup_text("native.startup.lock-unusable",
                   "多重起動を防ぐためのロックファイルを使えません。\n\n{0}\n{1}\n\nデータフォルダが読み取り専用に"
                   "なっていないか、instance.lock がファイルかどうかを確かめてから、もう一度起動してください。",
                   {shown, error}),
      startup_error_title());
  finish(1);
}

// The portable start-up lock: a second start of the same portable folder ends here.
void portable_start_lock(const fs::path& root) {
  fs::path folder = root / "local" / "linux";
  auto double_start = [&] {
    err_line("[portable] Orvane already runs from this folder, so this start ends: " + platform::display_path(root));
    platform::show_startup_error(
        startup_text("native.startup.portable-running",
                     "この Orvane Portable は既に起動しています。\n\n{0}\n\n同じポータブルフォルダから同時に"
                     "複数起動することはできません。\n既に開いているウィンドウをお使いください。",
                     {platform::display_path(root)}),
        startup_error_title());
    finish(1);
  };
  for (int attempt = 0; attempt <= kLockRetries; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kLockRetryPause);
    auto probe = platform::try_lock_instance(folder);
    if (probe.kind == platform::LockProbeKind::Taken) {
      platform::keep_instance_lock(std::move(probe.handle));
      return;
    }
    if (attempt == 0 && platform::cli_pipe_answers(root)) double_start();
    if (probe.kind == platform::LockProbeKind::Error)
      lock_unavailable("[portable]", folder, probe.error);
  }
  double_start();
}

// The standard start-up lock. A running instance gets this start forwarded; one
// that holds the lock and answers nothing is never run beside.
void standard_start_lock(const std::vector<std::string>& args, const fs::path& cwd) {
  auto root = platform::data_root();
  if (!root) return;
  std::string error;
  auto lock = platform::acquire_instance_lock(*root, error);
  if (lock == platform::LockProbeKind::HeldElsewhere && !platform::cli_pipe_answers(*root)) {
    for (int i = 0; i < kLockRetries && lock == platform::LockProbeKind::HeldElsewhere; ++i) {
      std::this_thread::sleep_for(kLockRetryPause);
      lock = platform::acquire_instance_lock(*root, error);
    }
  }
  if (lock == platform::LockProbeKind::Taken) return;
  if (forward_to_running_instance(*root, args, cwd)) finish(0);
  if (lock == platform::LockProbeKind::Error) lock_unavailable("[startup]", *root, error);
  std::string shown = platform::display_path(*root);
  err_line("[startup] another Orvane uses this data folder but does not answer: " + shown);
  platform::show_startup_error(
      startup_text("native.startup.instance-unresponsive",
                   "別の Orvane がこのデータフォルダを使用中ですが、応答がありません。\n\n{0}\n\n先に起動している "
                   "Orvane を終了してから、もう一度起動してください。",
                   {shown}),
      startup_error_title());
  finish(1);
}

// The embedded front-end's file for an exact key.
std::optional<shell::Asset> embedded_asset(std::string_view key) {
  const auto* file = frontend_assets::find_file(key);
  if (!file) return std::nullopt;
  auto bytes = frontend_assets::contents(*file);
  if (!bytes) {
    logging::error("orvane::shell", "embedded file {} does not decode", key);
    return std::nullopt;
  }
  shell::Asset asset{std::move(*bytes), std::string(file->mime)};
  asset.script_hashes.assign(file->script_hashes.begin(), file->script_hashes.end());
  return asset;
}

// WebDriver may drive the windows only when a test started the program for it.
bool automation_requested() {
  auto on = [](const char* name) {
    const char* v = std::getenv(name);
    return v && std::string_view(v) == "1";
  };
  return on("ORVANE_WEBKIT_AUTOMATION") && on("ORVANE_ALLOW_TEST_PROFILE_OVERRIDE");
}

// The windows open in the background of the theme the user chose last
// (kept beside the data for the splash), so a dark start shows no light frame
// and a light one no dark frame before the pages paint.
void paint_windows_in_stored_theme(shell::AppContext& context) {
  auto root = platform::data_root_in_effect();
  if (!root) return;
  auto stored = platform::read_small_file(*root / "splash-theme-pref");
  if (!stored) return;
  for (auto& w : context.windows) {
    if (auto rgb = stored_theme_background(*stored, w.label)) w.background_rgb = *rgb;
  }
}

// Builds the application context on a thread with an 8 MiB stack.
shell::AppContext build_context(const std::string& version) {
  std::optional<shell::AppContext> context;
  auto thread = NamedThread::spawn(
      "app-context", [&] { context = make_app_context(version); }, kDefaultThreadStackBytes);
  if (!thread) {
    err_line("unable to create thread with 8MiB stack: " + thread.error().message);
    finish(101);
  }
  thread->join();
  if (!context) {
    err_line("the generated application context failed during creation");
    finish(101);
  }
  if (platform::detect_portable_root()) {
    for (auto& w : context->windows) w.title = std::string(platform::kPortableTitle);
  }
  paint_windows_in_stored_theme(*context);
  return std::move(*context);
}

[[noreturn]] void run_windowed(EntryInputs& in, const fs::path& cwd) {
  bool headless = shell::headless_requested();
  if (!headless && !shell::init_display()) {
    // A display was named but would not open: say so, or the user waits for a
    // window that never comes.
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    err_line(std::string("[startup] the display cannot be opened, so Orvane starts without a window (DISPLAY=") + (x ? x : "") +
             ", WAYLAND_DISPLAY=" + (wayland ? wayland : "") + ")");
    headless = true;
  }
  // Before the dispatcher's workers and the context thread exist.
  if (headless) shell::block_exit_signals();
  const auto& portable = platform::detect_portable_root();
  if (portable) {
    portable_start_lock(*portable);
  } else {
    standard_start_lock(in.args, cwd);
  }
  if (auto made = platform::announce_webview_data_dir(); !made) {
    platform::show_startup_error(webview_data_dir_box(platform::display_path(made.error())), startup_error_title());
    finish(1);
  }
  auto root = platform::data_root();
  g_first_start = platform::first_launch_now();

  static shell::AppContext context = build_context(in.version);
  static commands::Dispatcher dispatcher(platform::processor_count());
  register_startup_commands(dispatcher);
  if (in.wiring.register_commands) in.wiring.register_commands(dispatcher);

  shell::ShellOptions options;
  options.headless = headless;
  options.webview_data_dir = platform::webview_data_dir_announced();
  options.automation = automation_requested();
  options.window_state_file = root ? *root / ".window-state.json" : fs::path(".window-state.json");

  static SetupInputs setup_inputs{&context, std::move(in.wiring)};
  shell::ShellHooks hooks;
  hooks.invoke_handler = [](const shell::AppHandle& app, shell::CommandCall call) {
    return dispatcher.invoke(app, std::move(call));
  };
  hooks.setup = [](const shell::AppHandle& app) {
    if (!platform::detect_portable_root()) {
      if (auto root = platform::data_root()) {
        if (auto socket = start_activation_listener(app, *root))
          app.state().manage(std::make_shared<ActivationSocket>(ActivationSocket{*socket}));
      }
    }
    setup(app, setup_inputs);
  };
  hooks.on_run_event = &on_run_event;
  hooks.on_page_load = [](const shell::AppHandle& app, std::string_view label) {
    if (setup_inputs.wiring.on_page_load) setup_inputs.wiring.on_page_load(app, label);
  };
  // The language the page last told the program.
  hooks.page_lost_texts = [] { return page_lost_texts_in(window_locale()); };
  int code =
      shell::run_event_loop(context, hooks, options, std::make_shared<shell::StateRegistry>());
  finish(code);
}

}  // namespace

bool is_first_start() { return g_first_start; }

shell::AppContext make_app_context(std::string version) {
  shell::AppContext c;
  c.version = std::move(version);
  // Scripts run only from the program's own files or by the hash of an inline
  // script; no development-server origin and no 'unsafe-inline' for scripts.
  c.content_security_policy =
      "default-src 'self' orvane:; img-src 'self' orvane: data: blob:; media-src 'self' orvane: "
      "data: blob:; style-src 'self' orvane: 'unsafe-inline'; script-src 'self' orvane:; "
      "connect-src 'self' orvane:; font-src 'self' orvane: data:";
  // Both windows start hidden: the splash page shows itself once drawn
  // (show_splashscreen), the main window is shown when the splash hands over.
  c.windows = {
      {"splashscreen", "Orvane", "splashscreen.html", 400, 280, true, false, false, false, true},
      {"main", "Orvane", "index.html", shell::kMainWidth, shell::kMainHeight, true, false, true, true, false, 600, 400},
  };
  c.assets = [](std::string_view path) { return shell::resolve_asset(&embedded_asset, path); };
  return c;
}

void run(EntryInputs in) {
  run_command_line(*in.cli, in.args);
  // 7. The windowed application.
  run_windowed(in, platform::working_folder());
}

}  // namespace orvane::startup
