#pragma once
// What the settings and window command bodies share: the reply type, the
// desktop services from the registry, and reading one argument.
#include <memory>
#include <string>

#include "commands_settings/desktop.h"
#include "database/paths.h"
#include "dispatcher/dispatcher.h"

namespace orvane::commands::settings {

using Reply = Result<json::Json, std::string>;

// The registered Desktop; the running system's when none was registered.
std::shared_ptr<Desktop> desktop_of(const CommandContext& ctx);

// A path as reply text: bytes that are not UTF-8 become U+FFFD.
inline std::string path_text(const std::filesystem::path& path) {
  return infra::database::path_to_display_string(path);
}

// Window and dialog commands refuse at once when the program runs without windows.
inline bool runs_headless(const CommandContext& ctx) { return ctx.app.host().headless(); }
inline Reply no_window() { return unexpected(std::string(shell::kNoWindowError)); }

// Each body family gives the dispatcher its bodies.
void register_preference_documents(Dispatcher& d);
void register_layout_commands(Dispatcher& d);
void register_splash_commands(Dispatcher& d);
void register_window_commands(Dispatcher& d);
void register_picker_commands(Dispatcher& d);
void register_utility_commands(Dispatcher& d);

}  // namespace orvane::commands::settings
