#pragma once
// The rules behind the splash page's locale and theme: which stored texts
// count and how a system language maps to one of the four locales.
#include <optional>
#include <string>
#include <string_view>

namespace orvane::commands::settings {

// Exactly "ja", "en", "zh-Hans" or "zh-Hant" (case-sensitive).
bool is_supported_locale(std::string_view text);

// The locale for the system's first language: "ja..." is ja; "zh..." is
// zh-Hant when it names Hant, TW, HK or MO, else zh-Hans; everything else, a
// missing name and names shorter than two characters, en.
std::string locale_for_language(const std::optional<std::string>& first_language);

// "light" and "dark" stay; any other text is "auto".
std::string normalise_theme_preference(std::string_view theme);

// ASCII white space trimmed at both ends.
std::string_view trim_ascii(std::string_view text);

}  // namespace orvane::commands::settings
