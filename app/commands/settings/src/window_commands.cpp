// The help window, the main window's title-bar colour, its size after a layout
// reset, bringing it to the front and the webview memory request.
#include <atomic>

#include "base/logging.h"
#include "command_support.h"
#include "messages.h"
#include "window_rules.h"

namespace orvane::commands::settings {
namespace {

constexpr int kHelpWidth = 900;
constexpr int kHelpHeight = 700;
constexpr int kHelpMinWidth = 600;
constexpr int kHelpMinHeight = 400;

void paint_or_note(const CommandContext& ctx, std::string_view label, std::uint32_t rgb) {
  if (desktop_of(ctx)->paint_title_bar(label, rgb) == platform::TitleBarPaint::DrawnByWindowManager)
    logging::debug(text::kWindowLog, "{} ({})", text::kTitleBarByWindowManager, label);
}

Reply open_help_window(const CommandContext& ctx) {
  auto theme = ctx.args.required<std::string>("theme");
  ORVANE_TRY(theme);
  auto lang = ctx.args.required<std::string>("lang");
  ORVANE_TRY(lang);
  if (runs_headless(ctx)) return no_window();
  HelpLook look = help_look(*theme, *lang);
  auto& host = ctx.app.host();
  const auto help = shell::kHelpLabel;
  if (host.window_exists(help)) {
    // Only the focus can fail the call; the rest is best effort.
    (void)host.set_title(help, look.title);
    (void)host.run_script(help, "window.setTheme && window.setTheme('" + look.theme +
                                    "'); window.switchLanguage && window.switchLanguage('" +
                                    look.lang + "')");
    (void)host.unminimize(help);
    (void)host.show(help);
    if (auto focused = host.focus(help); !focused) return unexpected(focused.error());
    return json::Json(nullptr);
  }
  shell::WindowRequest request;
  request.label = std::string(help);
  request.title = look.title;
  request.url = "help/index.html?lang=" + look.lang + "&theme=" + look.theme;
  request.width = kHelpWidth;
  request.height = kHelpHeight;
  request.min_width = kHelpMinWidth;
  request.min_height = kHelpMinHeight;
  request.background_rgb = look.background_rgb;
  if (auto opened = host.open_window(request); !opened) return unexpected(opened.error());
  paint_or_note(ctx, help, look.background_rgb);
  return json::Json(nullptr);
}

Reply set_titlebar_color(const CommandContext& ctx) {
  auto color = ctx.args.required<std::string>("colorHex");
  ORVANE_TRY(color);
  auto rgb = parse_titlebar_color(*color);
  ORVANE_TRY(rgb);
  if (runs_headless(ctx)) return no_window();
  paint_or_note(ctx, shell::kMainLabel, *rgb);
  return json::Json(nullptr);
}

// The main window back to its first size, centred; the page asks for it when
// the user resets the layout.
Reply reset_window_size(const CommandContext& ctx) {
  if (runs_headless(ctx)) return no_window();
  auto placed = ctx.app.host().restore_centred(shell::kMainLabel, shell::kMainWidth, shell::kMainHeight);
  if (!placed) return unexpected(placed.error());
  return json::Json(nullptr);
}

// The main window restored when minimized and given the keyboard focus, as
// the command line's `show app` and a launch request ask. While the splash
// still stands in for it, the splash comes forward instead: the main window
// shows only when the page hands over. Either failure is the caller's answer.
Reply focus_main_window(const CommandContext& ctx) {
  if (runs_headless(ctx)) return no_window();
  auto& host = ctx.app.host();
  if (host.window_visible(shell::kSplashLabel).value_or(false)) {
    if (auto focused = host.focus(shell::kSplashLabel); !focused) return unexpected(focused.error());
    return json::Json(nullptr);
  }
  if (auto restored = host.unminimize(shell::kMainLabel); !restored) return unexpected(restored.error());
  if (auto focused = host.focus(shell::kMainLabel); !focused) return unexpected(focused.error());
  return json::Json(nullptr);
}

std::atomic<bool> g_trim_noted{false};

Reply trim_webview_memory(const CommandContext& ctx) {
  auto low = ctx.args.required<bool>("low");
  ORVANE_TRY(low);
  if (runs_headless(ctx)) return no_window();
  if (!ctx.app.host().window_exists(shell::kMainLabel))
    return unexpected(std::string(text::kMainWindowNotFound));
  // WebKitGTK takes its memory-pressure limits when the web context is made;
  // a running page cannot be asked to shrink. Said once, not on every pulse.
  if (!g_trim_noted.exchange(true)) logging::warn(text::kWindowLog, "{}", text::kMemoryTrimUnavailable);
  return json::Json(nullptr);
}

}  // namespace

void register_window_commands(Dispatcher& d) {
  d.set_body("open_help_window", &open_help_window);
  d.set_body("set_titlebar_color", &set_titlebar_color);
  d.set_body("trim_webview_memory", &trim_webview_memory);
  d.set_body("reset_window_size", &reset_window_size);
  d.set_body("focus_main_window", &focus_main_window);
}

}  // namespace orvane::commands::settings
