// Bodies of the start-up's own front-end commands.
#include "startup/startup_commands.h"

#include "base/logging.h"
#include "scan/root_presence.h"
#include "startup/flags.h"

namespace orvane::startup {
namespace {

using commands::CommandContext;
using Reply = Result<json::Json, std::string>;

// A level outside the three named here, for instance "debug", is not refused: the message is
// recorded as a warning under the renderer target. "locate" is information too, but carries its
// own target so that a log filter can treat it apart.
Reply log_message(const CommandContext& ctx) {
  auto level = ctx.args.required<std::string>("level");
  ORVANE_TRY(level);
  auto message = ctx.args.required<std::string>("message");
  ORVANE_TRY(message);
  logging::Level l = logging::Level::Warn;
  std::string_view target = "orvane::renderer";
  if (*level == "error") {
    l = logging::Level::Error;
  } else if (*level == "locate") {
    l = logging::Level::Info;
    target = "orvane::locate";
  } else if (*level == "info") {
    l = logging::Level::Info;
  }
  if (logging::enabled(l, target)) logging::record(l, target, *message);
  return json::Json(nullptr);
}

// Null until the start-up presence check has stored its list, or without the
// presence state at all.
Reply get_startup_missing_libraries(const CommandContext& ctx) {
  auto presence = ctx.app.state().try_get<infra::scan::RootPresence>();
  if (!presence) return json::Json(nullptr);
  auto missing = presence->startup_missing_libraries();
  if (!missing) return json::Json(nullptr);
  return json::Json(*missing);
}

// A main window that cannot be shown keeps the splash: closing it would
// leave the user with no window at all.
Reply close_splashscreen(const CommandContext& ctx) {
  auto& host = ctx.app.host();
  // A failure to show or focus returns before the splash is marked closed, so the hand-off is not
  // attempted and the splash stays. Without a main window both steps are skipped and the splash is
  // still closed.
  if (host.window_exists(shell::kMainLabel)) {
    if (auto shown = host.show(shell::kMainLabel); !shown) return unexpected(shown.error());
    if (auto focused = host.focus(shell::kMainLabel); !focused) return unexpected(focused.error());
  }
  // Set even when no splash window exists, because the hand-off waits for this flag as well as for
  // the index.
  mark_splash_closed();
  if (host.window_exists(shell::kSplashLabel)) {
    if (auto closed = host.close(shell::kSplashLabel); !closed) return unexpected(closed.error());
  }
  // If the index is not ready yet, this call starts nothing, and the one at the end of the
  // start-up initialisation does the hand-off instead. Once the hand-off has run, further calls
  // have no effect.
  finish_startup_handoff(ctx.app);
  return json::Json(nullptr);
}

// Null means that no phase is currently recorded. Asking here lets a splash page catch up on a
// phase sent before it was listening.
Reply get_splash_phase(const CommandContext&) {
  auto phase = current_splash_phase();
  return phase ? json::Json(*phase) : json::Json(nullptr);
}

Reply set_splash_phase_command(const CommandContext& ctx) {
  auto phase = ctx.args.required<std::string>("phase");
  ORVANE_TRY(phase);
  set_splash_phase(ctx.app, *phase);
  return json::Json(nullptr);
}

// True means that the initialisation has ended, not that the index is complete: it is also set
// when both the load and the rebuild failed.
Reply is_startup_index_ready(const CommandContext&) { return json::Json(startup_index_ready()); }

}  // namespace

void register_startup_commands(commands::Dispatcher& d) {
  d.set_body("log_message", &log_message);
  d.set_body("get_startup_missing_libraries", &get_startup_missing_libraries);
  d.set_body("close_splashscreen", &close_splashscreen);
  d.set_body("get_splash_phase", &get_splash_phase);
  d.set_body("set_splash_phase", &set_splash_phase_command);
  d.set_body("is_startup_index_ready", &is_startup_index_ready);
}

}  // namespace orvane::startup
