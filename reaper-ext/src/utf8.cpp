/*
 * Checks, repairs and shortens UTF-8 text, with sequence_length as the one judge of what is well
 * formed. The callers step through the text by the length it returns and differ in what a 0 means:
 * refuse, replace or stop.
 */
#include "utf8.h"

#include <cstdint>

namespace orvane::reaper {
namespace {

// The length of the well-formed sequence at `i`, or 0 (overlong forms,
// surrogates and code points above U+10FFFF are not well formed).
size_t sequence_length(const std::string& s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  // The lead byte's top bits give the length: 0xE2 >> 4 is 14, so 3 bytes. A stray continuation
  // byte such as 0x80 matches nothing.
  const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  std::uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (size_t k = 1; k < n; ++k) {
    const auto d = static_cast<unsigned char>(s[i + k]);
    if ((d >> 6) != 2) return 0;
    cp = (cp << 6) | (d & 0x3F);
  }
  // The bytes C0 AF decode to 0x2F, which fits in one byte, so they are refused as overlong.
  if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  return n;
}

}  // namespace

bool valid_utf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const size_t n = sequence_length(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string lossy_utf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const size_t n = sequence_length(bytes, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Skips one byte only, so E2 41 becomes U+FFFD and then "A".
      ++i;
    } else {
      out.append(bytes, i, n);
      i += n;
    }
  }
  return out;
}

std::string utf8_prefix(const std::string& text, size_t max_bytes) {
  size_t end = 0;
  while (end < text.size()) {
    const size_t n = sequence_length(text, end);
    if (n == 0 || end + n > max_bytes) break;
    end += n;
  }
  return text.substr(0, end);
}

std::string quoted_start(const std::string& text) {
  constexpr size_t kQuotedBytes = 80;
  std::string quoted = utf8_prefix(text, kQuotedBytes);
  if (quoted.size() < text.size()) quoted += "\xE2\x80\xA6";
  return quoted;
}

}  // namespace orvane::reaper
