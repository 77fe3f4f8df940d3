/*
 * Decides which of four locales the window's texts use. A locale stored in the data root wins if
 * it is one of the supported names; otherwise the system's first preferred language is mapped to
 * one. Nothing is cached, so window_locale() reads the file again on each call.
 */
#include "startup/ui_locale.h"

#include "platform/data_paths.h"
#include "platform/small_files.h"
#include "platform/ui_languages.h"

namespace orvane::startup {

bool is_supported_locale(std::string_view text) {
  return text == "ja" || text == "en" || text == "zh-Hans" || text == "zh-Hant";
}

// "zh-TW" is lowered to "zh-tw", contains "-tw" and gives zh-Hant; "zh-CN" matches no traditional
// marker and gives zh-Hans. Languages other than Japanese and Chinese, and a missing or one-letter
// name, give English.
std::string locale_for_language(const std::optional<std::string>& first_language) {
  if (!first_language || first_language->size() < 2) return "en";
  std::string name = *first_language;
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::string_view n = name;
  if (n.starts_with("ja")) return "ja";
  if (!n.starts_with("zh")) return "en";
  for (std::string_view traditional : {"hant", "-tw", "-hk", "-mo"}) {
    if (n.find(traditional) != std::string_view::npos) return "zh-Hant";
  }
  return "zh-Hans";
}

// For " ja\n" begin is 1 and end is 2, so two characters are kept. The result is a view into the
// caller's text, which must outlive it.
std::string_view trim_ascii(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  auto begin = text.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return {};
  auto end = text.find_last_not_of(kSpace);
  return text.substr(begin, end - begin + 1);
}

std::optional<std::string> stored_window_locale(const std::filesystem::path& data_root) {
  auto text = platform::read_small_file(data_root / kWindowLocaleFile);
  if (!text) return std::nullopt;
  // Trimming lets a file that ends in a newline count. The comparison is exact in case, so "EN" is
  // treated as if nothing were stored.
  const std::string_view trimmed = trim_ascii(*text);
  if (!is_supported_locale(trimmed)) return std::nullopt;
  return std::string(trimmed);
}

std::string window_locale() {
  if (auto root = platform::data_root_in_effect())
    if (auto stored = stored_window_locale(*root)) return *stored;
  const auto languages = platform::preferred_ui_languages();
  // Only the first preferred language counts; a supported one further down the list is not
  // considered.
  return locale_for_language(languages.empty() ? std::nullopt : std::optional<std::string>(languages.front()));
}

}  // namespace orvane::startup
