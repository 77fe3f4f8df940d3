// Bounded, shell-like words for the operations log.
#include "domain_change_events/display_text.h"

#include "base/quoted_value.h"

namespace orvane::domain::change_events {
namespace {

// Turns text into a single log word: cuts it to kMaxChars, escapes backslashes, line breaks and
// tabs, and quotes the result when it is empty or holds a space or quote. Escaping follows the
// cut, so the result can be longer than the limit.
constexpr std::size_t kMaxChars = 500;

}  // namespace

std::string truncate_display_text(std::string_view text) {
  const std::string kept = text_head(text, kMaxChars);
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
    // Backslashes were doubled above, so only the quote is escaped here.
    if (c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace orvane::domain::change_events
