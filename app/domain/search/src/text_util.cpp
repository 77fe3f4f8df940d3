/*
 * Walks UTF-8 text scalar by scalar to trim and count it, and folds or compares ASCII letters byte
 * by byte. Trimming on the left and counting advance by the length decode_at returns; trimming on
 * the right pairs it with previous_start to step backwards. A broken byte counts as a unit of its
 * own, so the walks always move on and end. Case folding leaves bytes from 0x80 up alone, so
 * multi-byte characters come through unchanged.
 */
#include "domain_search/text_util.h"

#include <cstdint>

namespace orvane::domain::search {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Decodes the scalar at `pos`; returns its length, 1 for an invalid byte (then c = 0xFFFD).
std::size_t decode_at(std::string_view s, std::size_t pos, char32_t& c) {
  // `pos` must be below s.size().
  auto b0 = static_cast<unsigned char>(s[pos]);
  // The leading bits give the length: 0xE3 is 1110 0011, so 3. A continuation byte gives 0.
  std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || pos + len > s.size()) {
    c = 0xFFFD;
    return 1;
  }
  if (len == 1) {
    c = b0;
    return 1;
  }
  // The mask drops the length bits, then each further byte adds six: E3 80 80 goes 0x3, 0xC0,
  // 0x3000.
  char32_t v = b0 & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) {
    auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) {
      c = 0xFFFD;
      return 1;
    }
    v = (v << 6) | (b & 0x3F);
  }
  c = v;
  return len;
}

// Start of the scalar that ends right before `end`.
std::size_t previous_start(std::string_view s, std::size_t end) {
  std::size_t pos = end - 1;
  std::size_t steps = 0;
  // A scalar has at most three continuation bytes, so three steps back are enough.
  while (pos > 0 && steps < 3 && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) {
    --pos;
    ++steps;
  }
  return pos;
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t c;
    std::size_t len = decode_at(text, begin, c);
    if (!is_white_space(c)) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = previous_start(text, end);
    char32_t c;
    std::size_t len = decode_at(text, start, c);
    // The scalar must end exactly at `end`; a space followed by a stray 0x80 is kept.
    if (start + len != end || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::size_t count_scalar_values(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size(); ++n) {
    char32_t c;
    pos += decode_at(text, pos, c);
  }
  return n;
}

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// `lower` must already be lowercase: "ABC" matches "abc", but nothing matches an uppercase letter
// in `lower`.
bool equals_ascii_folded(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

std::string ascii_uppercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace orvane::domain::search
