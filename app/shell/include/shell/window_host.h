#pragma once
// What the program needs of its window system: windows by label, events into
// their pages, and the end of the event loop. Two hosts implement it: the GTK +
// WebKitGTK window shell and the headless host (no windows); tests use a
// recording one.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/strict_json.h"

namespace orvane::shell {

inline constexpr std::string_view kSplashLabel = "splashscreen";
inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kHelpLabel = "help";

// The text commands that need a window answer when there is none.
inline constexpr std::string_view kNoWindowError =
    "not available: this instance runs without windows (headless)";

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

  // Ends the event loop with `code`. With `run_exit_event` false the program's
  // exit steps are skipped (closing the splash by hand). Any thread.
  virtual void exit(int code, bool run_exit_event = true) = 0;
};

}  // namespace orvane::shell
