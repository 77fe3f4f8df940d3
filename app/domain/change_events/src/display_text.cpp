// Bounded, shell-like words for the operations log.
#include "domain_change_events/display_text.h"

namespace orvane::domain::change_events {
namespace {

constexpr std::size_t kMaxChars = 500;

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Byte length of the first `chars` code points (all of them when fewer).
std::size_t prefix_bytes(std::string_view text, std::size_t chars, bool& cut) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_continuation(static_cast<unsigned char>(text[i]))) continue;
    if (seen == chars) {
      cut = true;
      return i;
    }
    ++seen;
  }
  cut = false;
  return text.size();
}

}  // namespace

std::string truncate_display_text(std::string_view text) {
  bool cut = false;
  std::string kept(text.substr(0, prefix_bytes(text, kMaxChars, cut)));
  if (cut) kept += "\u2026";
  std::string escaped;
  escaped.reserve(kept.size());
  for (char c : kept) {
    switch (c) {
      case '\\': escaped += "\\\\"; break;
      case '\n': escaped += "\\n"; break;
      case '\r': escaped += "\\r"; break;
      case '\t': escaped += "\\t"; break;
      default: escaped += c;
    }
  }
  if (!escaped.empty() && escaped.find_first_of(" \"'") == std::string::npos) return escaped;
  std::string quoted = "\"";
  for (char c : escaped) {
    if (c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace orvane::domain::change_events
