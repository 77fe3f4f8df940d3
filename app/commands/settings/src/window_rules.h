#pragma once
// Pure rules of the window commands: the help window's look by theme and
// language, and the title-bar colour argument.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace orvane::commands::settings {

struct HelpLook {
  std::string theme;  // "light" or "dark"
  std::string lang;   // "ja", "en", "zh-Hans" or "zh-Hant"
  std::string title;
  std::uint32_t background_rgb = 0;
};

// Exactly "light" is light, anything else dark; exactly "en", "zh-Hans" or
// "zh-Hant" is kept, anything else ja.
HelpLook help_look(std::string_view theme, std::string_view lang);

// "#RRGGBB" (any number of leading '#', hex digits in either case) as
// 0xRRGGBB. Errors: the expected-format text quoting the input, or the
// invalid-digit text.
Result<std::uint32_t, std::string> parse_titlebar_color(std::string_view color_hex);

}  // namespace orvane::commands::settings
