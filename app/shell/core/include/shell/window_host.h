#pragma once
// What the program needs of its window system: windows by label, events into
// their pages, and the end of the event loop. Two hosts implement it: the GTK +
// WebKitGTK window shell and the headless host (no windows); tests use a
// recording one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/strict_json.h"
#include "shell/drag_out.h"

namespace orvane::shell {

inline constexpr std::string_view kSplashLabel = "splashscreen";
inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kHelpLabel = "help";

// The main window's inner size when it is first made, and again after the
// user resets the layout.
inline constexpr int kMainWidth = 1200;
inline constexpr int kMainHeight = 800;

// The text commands that need a window answer when there is none.
inline constexpr std::string_view kNoWindowError =
    "not available: this instance runs without windows (headless)";

// A window opened while the program runs (the help window), not at start.
struct WindowRequest {
  std::string label;
  std::string title;
  std::string url;  // under orvane://localhost/
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  std::optional<std::uint32_t> background_rgb;  // 0xRRGGBB for the window and the page
};

class WindowHost {
 public:
  virtual ~WindowHost() = default;

  virtual bool headless() const = 0;

  // Delivers `event` with `payload` to the window `label`, or to every window
  // when `label` is none. Any thread; delivery happens on the window thread.
  virtual Result<void, std::string> emit(std::optional<std::string_view> label,
                                         std::string_view event, const json::Json& payload) = 0;

  // Window operations. Any thread; those that answer wait for the window thread.
  virtual bool window_exists(std::string_view label) = 0;
  virtual std::optional<bool> window_visible(std::string_view label) = 0;
  virtual Result<void, std::string> show(std::string_view label) = 0;
  virtual Result<void, std::string> unminimize(std::string_view label) = 0;
  virtual Result<void, std::string> focus(std::string_view label) = 0;
  virtual Result<void, std::string> close(std::string_view label) = 0;
  virtual Result<void, std::string> set_title(std::string_view label, std::string_view title) = 0;
  // The address the window's web view shows; an error when it has no working view.
  virtual Result<std::string, std::string> current_url(std::string_view label) = 0;

  // Creates a window; an error when one with that label exists or it cannot be
  // made. Hosts without windows answer kNoWindowError. Any thread.
  virtual Result<void, std::string> open_window(const WindowRequest&) {
    return unexpected(std::string(kNoWindowError));
  }
  // Takes the window out of a maximised or full-screen state, gives it the
  // inner size `width` × `height` and centres it on its monitor's work area.
  // Any thread.
  virtual Result<void, std::string> restore_centred(std::string_view, int, int) {
    return unexpected(std::string(kNoWindowError));
  }
  // Runs `script` in the window's page without waiting for its result. Any thread.
  virtual Result<void, std::string> run_script(std::string_view, std::string_view) {
    return unexpected(std::string(kNoWindowError));
  }

  // Begins a drag of files out of the window from its last button press; an
  // error (and `ended` is never called) when the window has none or the
  // button is no longer held. Any thread; the drag itself runs on the window
  // thread.
  virtual Result<void, std::string> begin_drag(std::string_view, DragOut) {
    return unexpected(std::string(kNoWindowError));
  }

  // Ends the event loop with `code`. With `run_exit_event` false the program's
  // exit steps are skipped (closing the splash by hand). Any thread.
  virtual void exit(int code, bool run_exit_event = true) = 0;
};

}  // namespace orvane::shell
