#pragma once
// The rules behind the splash page's locale and theme: which stored texts
// count and how a system language maps to one of the four locales (the
// locale's rules are the start-up's, whose dialogs speak the same language).
#include <optional>
#include <string>
#include <string_view>

#include "startup/ui_locale.h"

namespace orvane::commands::settings {

using startup::is_supported_locale;
using startup::locale_for_language;
using startup::trim_ascii;

// "light" and "dark" stay; any other text is "auto".
std::string normalise_theme_preference(std::string_view theme);

}  // namespace orvane::commands::settings
