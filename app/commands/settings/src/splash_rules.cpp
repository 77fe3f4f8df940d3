// Theme rules of the splash page.
#include "splash_rules.h"

namespace orvane::commands::settings {

std::string normalise_theme_preference(std::string_view theme) {
  if (theme == "light" || theme == "dark") return std::string(theme);
  return "auto";
}

}  // namespace orvane::commands::settings
