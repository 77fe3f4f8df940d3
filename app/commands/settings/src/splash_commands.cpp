// The splash page's commands: its locale and theme caches (two small files in
// the local data folder, read only after the first launch), the system theme,
// showing the splash window and the mascot picture of this run.
#include "command_support.h"
#include "commands_settings/launch_facts.h"
#include "messages.h"
#include "platform/data_paths.h"
#include "platform/small_files.h"
#include "splash_rules.h"

namespace orvane::commands::settings {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kThemePrefFile = "splash-theme-pref";
// Never read here; set_splash_theme only deletes it when a new preference is saved.
constexpr std::string_view kOldThemeFile = "splash-theme";

// Missing launch facts count as a first launch, so the getters then skip the cache files and ask
// the system.
bool first_launch(const CommandContext& ctx) {
  auto facts = ctx.app.state().try_get<LaunchFacts>();
  return !facts || facts->first_launch;
}

// The trimmed text of a cache file; none on any failure.
std::optional<std::string> read_cache(std::string_view name) {
  auto root = platform::data_root_in_effect();
  if (!root) return std::nullopt;
  auto text = platform::read_small_file(*root / name);
  if (!text) return std::nullopt;
  return std::string(trim_ascii(*text));
}

// Any scheme other than Light, including one that states no preference, becomes "dark".
std::string scheme_text(platform::ColorScheme scheme) {
  return scheme == platform::ColorScheme::Light ? "light" : "dark";
}

// Tries the stored locale first, except on a first launch, then the system's first preferred
// language. With an empty language list, locale_for_language receives an empty optional and
// decides the default.
Reply get_splash_locale(const CommandContext& ctx) {
  if (!first_launch(ctx)) {
    if (auto root = platform::data_root_in_effect())
      if (auto stored = startup::stored_window_locale(*root)) return json::Json(*stored);
  }
  auto languages = desktop_of(ctx)->ui_languages();
  std::optional<std::string> first;
  if (!languages.empty()) first = languages.front();
  return json::Json(locale_for_language(first));
}

Reply set_effective_locale(const CommandContext& ctx) {
  auto locale = ctx.args.required<std::string>("locale");
  ORVANE_TRY(locale);
  // An unsupported locale is answered with null, like a success, and nothing is written, so the
  // locale stored earlier stays in effect.
  if (!is_supported_locale(*locale)) return json::Json(nullptr);
  auto root = platform::data_root_in_effect();
  ORVANE_TRY(root);
  if (auto written = platform::write_small_file(*root / startup::kWindowLocaleFile, *locale); !written)
    return unexpected(std::string(text::kLocaleWriteFailed) + written.error());
  return json::Json(nullptr);
}

Reply get_splash_theme(const CommandContext& ctx) {
  if (!first_launch(ctx)) {
    auto cached = read_cache(kThemePrefFile);
    // Only an explicit choice is answered from the cache. A stored "auto", an unknown text or a
    // failed read falls through to the system scheme; an empty optional equals neither literal, so
    // the dereference is reached only with a value.
    if (cached == "dark" || cached == "light") return json::Json(*cached);
  }
  return json::Json(scheme_text(desktop_of(ctx)->color_scheme()));
}

Reply set_splash_theme(const CommandContext& ctx) {
  auto theme = ctx.args.required<std::string>("theme");
  ORVANE_TRY(theme);
  // Normalised before storing, so the file only ever receives "light", "dark" or "auto"; a request
  // for "blue" is stored as "auto".
  std::string stored = normalise_theme_preference(*theme);
  auto root = platform::data_root_in_effect();
  ORVANE_TRY(root);
  // The result of the removal is dropped on purpose: an absent old file is no error, and failing
  // to delete it must not block saving the preference.
  std::error_code ignored;
  fs::remove(*root / kOldThemeFile, ignored);
  if (auto written = platform::write_small_file(*root / kThemePrefFile, stored); !written)
    return unexpected(std::string(kThemePrefFile) + std::string(text::kWriteFailedAfterName) +
                      written.error());
  return json::Json(nullptr);
}

// Unlike get_splash_theme this ignores the saved preference: with "light" stored on a dark system
// it still answers "dark".
Reply get_os_theme(const CommandContext& ctx) {
  return json::Json(scheme_text(desktop_of(ctx)->color_scheme()));
}

Reply show_splashscreen(const CommandContext& ctx) {
  auto& host = ctx.app.host();
  // A splash window that does not exist is not an error; the page gets the same null as after a
  // successful show.
  if (!host.window_exists(shell::kSplashLabel)) return json::Json(nullptr);
  if (auto shown = host.show(shell::kSplashLabel); !shown) return unexpected(shown.error());
  return json::Json(nullptr);
}

Reply get_splash_character(const CommandContext& ctx) {
  auto facts = ctx.app.state().try_get<LaunchFacts>();
  // Without launch facts the answer is the fixed "a", so the page always receives a string.
  return json::Json(facts ? facts->splash_character : std::string("a"));
}

}  // namespace

void register_splash_commands(Dispatcher& d) {
  d.set_body("get_splash_locale", &get_splash_locale);
  d.set_body("set_effective_locale", &set_effective_locale);
  d.set_body("get_splash_theme", &get_splash_theme);
  d.set_body("set_splash_theme", &set_splash_theme);
  d.set_body("get_os_theme", &get_os_theme);
  d.set_body("show_splashscreen", &show_splashscreen);
  d.set_body("get_splash_character", &get_splash_character);
}

}  // namespace orvane::commands::settings
