// Locale and theme rules of the splash page.
#include "splash_rules.h"

namespace orvane::commands::settings {

bool is_supported_locale(std::string_view text) {
  return text == "ja" || text == "en" || text == "zh-Hans" || text == "zh-Hant";
}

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

std::string normalise_theme_preference(std::string_view theme) {
  if (theme == "light" || theme == "dark") return std::string(theme);
  return "auto";
}

std::string_view trim_ascii(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  auto begin = text.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return {};
  auto end = text.find_last_not_of(kSpace);
  return text.substr(begin, end - begin + 1);
}

}  // namespace orvane::commands::settings
