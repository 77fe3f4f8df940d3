/*
 * Decides what a page may ask of the program: command_allowed goes by the label of its window,
 * is_app_origin by the address it was loaded from.
 */
#include "shell/command_gate.h"

#include <algorithm>
#include <array>

#include "shell/window_host.h"

namespace orvane::shell {
namespace {

constexpr std::array<std::string_view, 8> kSplashCommands = {
    "cancel_startup_matching", "get_portable_info", "get_splash_character", "get_splash_locale",
    "get_splash_phase",        "get_splash_theme",  "log_message",          "show_splashscreen",
};

}  // namespace

bool command_allowed(std::string_view window_label, std::string_view command) {
  if (window_label == kMainLabel) return true;
  if (window_label == kSplashLabel)
    return std::find(kSplashCommands.begin(), kSplashCommands.end(), command) != kSplashCommands.end();
  return false;  // help and any window created later
}

bool is_app_origin(std::string_view uri) {
  if (!uri.starts_with(kAppOrigin)) return false;
  std::string_view rest = uri.substr(kAppOrigin.size());
  // Without the slash test, a longer host name that merely begins with the origin's text would
  // pass too.
  return rest.empty() || rest.front() == '/';
}

}  // namespace orvane::shell
