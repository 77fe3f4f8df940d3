/*
 * Trims, lower-cases and tests UTF-8 text byte by byte, without a locale. Trimming drops one
 * white-space character at a time, first in front and then at the end, and the end test reuses the
 * front test, so both share one character table. The trimmed view points into the caller's bytes
 * and must not outlive them, while lower-casing returns a copy.
 */
#include "text.h"

#include <array>

namespace orvane::infra::database {

namespace {
// Length of a white-space character at the start of `t`, 0 if none. Covers
// the characters Unicode's White_Space property lists.
std::size_t space_prefix(std::string_view t) {
  if (t.empty()) return 0;
  unsigned char c = static_cast<unsigned char>(t[0]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  static constexpr std::array<std::string_view, 8> kMulti = {
      "\xc2\x85", "\xc2\xa0", "\xe1\x9a\x80", "\xe2\x80\xa8", "\xe2\x80\xa9",
      "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80"};
  for (auto m : kMulti) {
    if (t.substr(0, m.size()) == m) return m.size();
  }
  // U+2000..U+200A
  if (t.size() >= 3 && c == 0xe2 && static_cast<unsigned char>(t[1]) == 0x80 &&
      static_cast<unsigned char>(t[2]) >= 0x80 && static_cast<unsigned char>(t[2]) <= 0x8a) {
    return 3;
  }
  return 0;
}

std::size_t space_suffix(std::string_view t) {
  for (std::size_t len : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
    if (t.size() < len) break;
    auto tail = t.substr(t.size() - len);
    // The character must fill the tail exactly. For U+3000, bytes e3 80 80, the tails of one and
    // two bytes fail and the third matches.
    if (space_prefix(tail) == len) return len;
  }
  return 0;
}
}  // namespace

std::string_view trim(std::string_view text) {
  while (std::size_t n = space_prefix(text)) text.remove_prefix(n);
  while (std::size_t n = space_suffix(text)) text.remove_suffix(n);
  return text;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_ascii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

}  // namespace orvane::infra::database
