// Preferred languages from the POSIX locale variables, through GLib's reading
// of LANGUAGE, LC_ALL, LC_MESSAGES and LANG.
#include "platform/ui_languages.h"

#include <glib.h>

namespace orvane::platform {

// The modifier is split off before the encoding because it comes last: in "de_DE.ISO-8859-1@euro",
// cutting at the dot first would lose "euro". The result is "de-DE-euro".
std::string language_tag_from_locale_name(std::string_view name) {
  std::string_view modifier;
  if (auto at = name.find('@'); at != std::string_view::npos) {
    modifier = name.substr(at + 1);
    name = name.substr(0, at);
  }
  if (auto dot = name.find('.'); dot != std::string_view::npos) name = name.substr(0, dot);
  std::string tag(name);
  for (char& c : tag)
    if (c == '_') c = '-';
  if (!modifier.empty()) tag += "-" + std::string(modifier);
  return tag;
}

std::vector<std::string> preferred_ui_languages() {
  std::vector<std::string> out;
  // GLib owns this null-terminated list, ordered by preference; it is not freed here.
  const gchar* const* names = g_get_language_names();
  for (; names && *names; ++names) {
    std::string tag = language_tag_from_locale_name(*names);
    // GLib lists variants of one locale, so "ja_JP.UTF-8" and "ja_JP" both give "ja-JP"; the first
    // keeps its place.
    bool seen = false;
    for (const auto& t : out) seen = seen || t == tag;
    if (!seen && !tag.empty()) out.push_back(std::move(tag));
  }
  return out;
}

}  // namespace orvane::platform
