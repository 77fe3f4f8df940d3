#pragma once
// The window's language as the native side knows it: the locale the page last
// told the program (the data folder's splash-locale file), else the one the
// desktop's first language gives. The splash page and the start-up's own
// dialogs, which both come before any page has loaded, speak it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::startup {

inline constexpr std::string_view kWindowLocaleFile = "splash-locale";

// Exactly "ja", "en", "zh-Hans" or "zh-Hant" (case-sensitive).
bool is_supported_locale(std::string_view text);

// The locale for the system's first language: "ja..." is ja; "zh..." is
// zh-Hant when it names Hant, TW, HK or MO, else zh-Hans; everything else, a
// missing name and names shorter than two characters, en.
std::string locale_for_language(const std::optional<std::string>& first_language);

// ASCII white space trimmed at both ends.
std::string_view trim_ascii(std::string_view text);

// The stored locale, when the file holds one of the four; none otherwise.
std::optional<std::string> stored_window_locale(const std::filesystem::path& data_root);

// The stored locale, else the desktop's (reads the environment's languages).
std::string window_locale();

}  // namespace orvane::startup
