// Library uuid texts and sound ids.
#include "base/library_uuid.h"

namespace orvane {

// Accepts 36 characters with hyphens at 8, 13, 18 and 23, or 32 hex digits without hyphens. Only
// the shape is checked, not version bits.
bool is_library_uuid(std::string_view text, HexCase hex_case) {
  const bool hyphenated = text.size() == 36;
  if (!hyphenated && text.size() != 32) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
      if (c != '-') return false;
      continue;
    }
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
                     (hex_case == HexCase::Either && c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

// Cuts at the first colon, so the second part may be empty or hold further colons. Both views
// point into `text` and must not outlive it.
std::optional<std::pair<std::string_view, std::string_view>> split_sound_id(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto uuid = text.substr(0, colon);
  if (!is_library_uuid(uuid, HexCase::Either)) return std::nullopt;
  return std::make_pair(uuid, text.substr(colon + 1));
}

}  // namespace orvane
