#pragma once
// The window shell: builds the windows of the application context, delivers
// front-end command calls and run events to the program's handlers, and runs
// the event loop until the application ends. Without a display (DISPLAY and
// WAYLAND_DISPLAY unset) or with ORVANE_HEADLESS=1 it runs the same hooks with
// no windows at all, until exit() or SIGINT/SIGTERM.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/app_handle.h"
#include "shell/command_call.h"

namespace orvane::shell {

struct WindowConfig {
  std::string label;
  std::string title;
  std::string url;  // under orvane://app/
  int width = 800;
  int height = 600;
  bool create_at_start = true;
  bool visible = true;
  bool decorations = true;
  bool resizable = true;
  bool center = true;
  // The smallest inner size the user may make it; 0 for no limit.
  int min_width = 0;
  int min_height = 0;
  // 0xRRGGBB of the window and the page until the page paints (the stored
  // theme's background, so a dark start shows no light frame); none: dark.
  std::optional<std::uint32_t> background_rgb = std::nullopt;
};

struct Asset {
  std::string bytes;
  std::string mime;
  // CSP sources of a page's inline scripts; they join script-src of its policy.
  std::vector<std::string> script_hashes = {};
};

// The generated application context: identifier, version, windows, embedded
// assets and the security policy sent with every asset.
struct AppContext {
  std::string identifier = "orvane";
  std::string version;
  std::vector<WindowConfig> windows;
  std::string content_security_policy;
  std::function<std::optional<Asset>(std::string_view path)> assets;
};

enum class RunEventKind { ExitRequested, WindowDestroyed, Exit };
struct RunEvent {
  RunEventKind kind;
  std::string label;  // WindowDestroyed only
};

struct ShellHooks {
  // True when the name is a command; false makes the shell reject the call
  // with "Command {} not found".
  std::function<bool(const AppHandle&, CommandCall)> invoke_handler;
  // Runs once on the event-loop thread after the start-up windows exist and
  // before any command is delivered.
  std::function<void(const AppHandle&)> setup;
  std::function<void(const AppHandle&, const RunEvent&)> on_run_event;
  // A window starts loading a page.
  std::function<void(const AppHandle&, std::string_view label)> on_page_load;
  // The dialog's words for a page lost again before it came back, in the
  // window's language: the headline and what to do.
  std::function<std::pair<std::string, std::string>()> page_lost_texts;
};

struct ShellOptions {
  bool headless = false;
  // Lets WebKitWebDriver drive the windows; only for a test that started the
  // program for it (ORVANE_WEBKIT_AUTOMATION=1 with the test profile override).
  bool automation = false;
  std::optional<std::filesystem::path> webview_data_dir;
  // Window geometry kept across runs; splash and help windows are never saved.
  std::filesystem::path window_state_file = ".window-state.json";
};

// ORVANE_HEADLESS=1, or neither DISPLAY nor WAYLAND_DISPLAY is set.
bool headless_requested();

// For a headless run: blocks SIGINT, SIGTERM and SIGUSR1 in the calling thread,
// so every thread started after it inherits the mask and the signals wait for
// the headless loop. Call on the main thread before any other thread starts:
// a thread that does not block them would take a SIGTERM and end the process
// without the exit steps.
void block_exit_signals();

// Runs the event loop on the calling thread; returns its exit code.
int run_event_loop(const AppContext& context, const ShellHooks& hooks, const ShellOptions& options,
                   std::shared_ptr<StateRegistry> registry);

// The headless host alone: tests and benchmarks drive the command hooks
// through it without an event loop.
std::shared_ptr<WindowHost> make_headless_host_for_tests();

// The small pages the windows show until the front-end is embedded: they prove
// that commands reach the program and events reach the page.
std::optional<Asset> builtin_asset(std::string_view path);

// The script added to every page: window.__orvane.invoke(cmd, args) -> Promise,
// window.__orvane.listen(event, cb), and the link-opening click watcher.
std::string_view bridge_script();

}  // namespace orvane::shell

namespace orvane::shell {
// Opens the display once (GTK) and installs the modal error box for start-up
// errors. False when no display can be opened. Call on the main thread.
bool init_display();
}  // namespace orvane::shell
