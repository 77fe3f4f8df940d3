/*
 * Derives a window's background colour from the stored theme text, with separate shades for the
 * splash window.
 */
#include "startup/window_background.h"

namespace orvane::startup {

std::optional<std::uint32_t> stored_theme_background(std::string_view stored,
                                                     std::string_view window_label) {
  const bool light = stored.find("light") != std::string_view::npos;
  const bool dark = stored.find("dark") != std::string_view::npos;
  // Equal flags mean neither word or both were found, so no colour is given. Matching by substring
  // lets quotes around the word pass: "\"dark\"" gives 0x222222 for a main window.
  if (light == dark) return std::nullopt;
  if (window_label == "splashscreen") return light ? 0xf2f2f2 : 0x1a1a1a;
  return light ? 0xebebeb : 0x222222;
}

}  // namespace orvane::startup
