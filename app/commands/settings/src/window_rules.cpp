// The help window's look and the title-bar colour argument.
#include "window_rules.h"

#include "messages.h"

namespace orvane::commands::settings {
namespace {

constexpr std::uint32_t kLightBackground = 0xF2F2F2;
constexpr std::uint32_t kDarkBackground = 0x1A1A1A;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

HelpLook help_look(std::string_view theme, std::string_view lang) {
  HelpLook look;
  look.theme = theme == "light" ? "light" : "dark";
  look.background_rgb = theme == "light" ? kLightBackground : kDarkBackground;
  if (lang == "zh-Hans") {
    look.lang = "zh-Hans";
    look.title = "Orvane - 用户指南";
  } else if (lang == "zh-Hant") {
    look.lang = "zh-Hant";
    look.title = "Orvane - 使用者指南";
  } else if (lang == "en") {
    look.lang = "en";
    look.title = "Orvane - User Guide";
  } else {
    look.lang = "ja";
    look.title = "Orvane - ユーザーガイド";
  }
  return look;
}

Result<std::uint32_t, std::string> parse_titlebar_color(std::string_view color_hex) {
  std::string_view digits = color_hex;
  while (digits.starts_with('#')) digits.remove_prefix(1);
  // Counted in bytes: three two-byte characters pass this check and then
  // fail as digits, never cut inside a character.
  if (digits.size() != 6) return unexpected(std::string(text::kBadColorPrefix) + std::string(color_hex));
  std::uint32_t rgb = 0;
  for (char c : digits) {
    int v = hex_value(c);
    if (v < 0) return unexpected(std::string(text::kInvalidDigit));
    rgb = rgb * 16 + static_cast<std::uint32_t>(v);
  }
  return rgb;
}

}  // namespace orvane::commands::settings
