// Heads of long values for error texts.
#include "base/quoted_value.h"

namespace orvane {
namespace {

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The byte length of the first `chars` characters (all of them when fewer).
std::size_t head_bytes(std::string_view text, std::size_t chars, bool& cut) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_continuation(text[i])) continue;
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

std::string text_head(std::string_view text, std::size_t chars) {
  bool cut = false;
  std::string out(text.substr(0, head_bytes(text, chars, cut)));
  if (cut) out += "\u2026";
  return out;
}

std::string quoted_value(std::string_view text) { return text_head(text, kQuotedValueChars); }

bool quoted_value_is_cut(std::string_view text) {
  bool cut = false;
  head_bytes(text, kQuotedValueChars, cut);
  return cut;
}

}  // namespace orvane
