/*
 * Turns tag bytes of uncertain encoding into UTF-8, and trims and parses the result. The two
 * legacy decoders work in stages: cut at the first zero, keep valid UTF-8, else try
 * decode_by_mark, else fall back to a conversion that can't fail. They differ in what they accept
 * from the middle stage and in the fallback. Trimming and lossy repair walk the text through
 * next_char, where a length of 0 means that no valid character starts there.
 */
#include "read/text_decode.h"

#include <algorithm>
#include <charconv>

#include "base/unicode.h"

namespace orvane::audio_core {
namespace {

// Does no checking: callers pass only non-surrogate values up to 0x10FFFF, as anything else would
// come out as invalid UTF-8. U+00E9 becomes C3 A9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one UTF-8 character at `i`; returns its length, 0 when invalid.
std::size_t next_char(std::string_view s, std::size_t i, char32_t* c) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len = 0;
  char32_t value = 0;
  char32_t min = 0;
  if (b0 < 0x80) return *c = b0, 1;
  if ((b0 & 0xE0) == 0xC0)
    len = 2, value = b0 & 0x1F, min = 0x80;
  else if ((b0 & 0xF0) == 0xE0)
    len = 3, value = b0 & 0x0F, min = 0x800;
  else if ((b0 & 0xF8) == 0xF0)
    len = 4, value = b0 & 0x07, min = 0x10000;
  else
    return 0;
  if (s.size() - i < len) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    value = (value << 6) | (b & 0x3F);
  }
  // Refuses overlong forms (C0 80 gives 0, below the two-byte minimum 0x80), values past U+10FFFF
  // and surrogates. On refusal *c keeps its old value.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *c = value;
  return len;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bytes::Bytes cut_at_zero(bytes::Bytes data) {
  const auto zero = std::find(data.begin(), data.end(), 0);
  return data.first(static_cast<std::size_t>(zero - data.begin()));
}

// Step 3 of the legacy rules: decode by byte-order mark, else as CP932.
std::optional<std::string> decode_by_mark(bytes::Bytes data) {
  // A mark settles the encoding: when the bytes after it don't decode, the result is nothing and
  // CP932 isn't tried.
  if (data.size() >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
    auto rest = bytes::as_text(data.subspan(3));
    if (!is_valid_utf8(rest)) return std::nullopt;
    return std::string(rest);
  }
  if (data.size() >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
    auto r = decode_with("UTF-16LE", bytes::as_text(data.subspan(2)));
    return r ? std::optional<std::string>(*r) : std::nullopt;
  }
  if (data.size() >= 2 && data[0] == 0xFE && data[1] == 0xFF) {
    auto r = decode_with("UTF-16BE", bytes::as_text(data.subspan(2)));
    return r ? std::optional<std::string>(*r) : std::nullopt;
  }
  auto r = decode_cp932(bytes::as_text(data));
  return r ? std::optional<std::string>(*r) : std::nullopt;
}

// Half-width katakana don't count: the Latin-1 byte C0 (À) reads as U+FF80 in CP932, and accepting
// that as Japanese would garble Western text.
bool has_japanese(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t c = 0;
    const std::size_t n = next_char(utf8, i, &c);
    if (n == 0) return false;
    if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF)) return true;
    i += n;
  }
  return false;
}

}  // namespace

bool is_valid_utf8_text(std::string_view text) { return is_valid_utf8(text); }

std::string_view trim_text(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    char32_t c = 0;
    const std::size_t n = next_char(s, begin, &c);
    if (n == 0 || !is_unicode_space(c)) break;
    begin += n;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Steps back over continuation bytes to a possible lead byte; the character must end exactly
    // at `end`. For "a" and then E3 80 80 (U+3000), start goes from 3 to 1, the length 3 equals 4
    // - 1, and end becomes 1. Broken bytes stop the trim and stay.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    char32_t c = 0;
    if (next_char(s, start, &c) != end - start || !is_unicode_space(c)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

std::string trimmed(std::string_view utf8) { return std::string(trim_text(utf8)); }

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t c = 0;
    const std::size_t n = next_char(s, i, &c);
    if (n == 0) {
      append_utf8(out, 0xFFFD);
      // Skips one byte only, so a valid character right after a bad byte is still found; a cut-off
      // E3 81 gives two U+FFFD.
      ++i;
      continue;
    }
    out.append(s.substr(i, n));
    i += n;
  }
  return out;
}

std::string decode_utf16_text(bytes::Bytes data, bool big_endian) {
  std::string out;
  std::optional<char32_t> high;
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    const char32_t unit = big_endian ? bytes::be16(data, i) : bytes::le16(data, i);
    if (unit == 0) break;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      high = unit;
      continue;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. With no high surrogate pending,
      // nothing is written.
      if (high) append_utf8(out, 0x10000 + ((*high - 0xD800) << 10) + (unit - 0xDC00));
      high.reset();
      continue;
    }
    high.reset();
    append_utf8(out, unit);
  }
  return out;
}

std::string decode_legacy_text(bytes::Bytes data) {
  const bytes::Bytes cut = cut_at_zero(data);
  const std::string_view text = bytes::as_text(cut);
  // UTF-8 has to come first, because CP932 also accepts many UTF-8 byte sequences and would turn
  // them into wrong characters.
  if (is_valid_utf8(text)) return trimmed(text);
  if (auto decoded = decode_by_mark(cut)) return trimmed(*decoded);
  return trimmed(utf8_lossy(text));
}

std::string decode_id3_latin_text(bytes::Bytes data) {
  const bytes::Bytes cut = cut_at_zero(data);
  const std::string_view text = bytes::as_text(cut);
  // Valid UTF-8 that already holds U+FFFD doesn't pass here; it ends up as Latin-1 unless the next
  // step finds Japanese.
  if (is_valid_utf8(text) && text.find("\xEF\xBF\xBD") == std::string_view::npos) {
    return std::string(text);
  }
  if (auto decoded = decode_by_mark(cut); decoded && has_japanese(*decoded)) return *decoded;
  std::string latin;
  for (std::uint8_t b : cut) append_utf8(latin, b);
  return latin;
}

std::optional<float> parse_decimal_number(std::string_view text) {
  text = trim_text(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  float value = 0.0f;
  const char* end = text.data() + text.size();
  auto [stop, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  // The whole text must be consumed: "120,5" stops at the comma and "1e3" at the e, so both give
  // nothing.
  if (text.empty() || ec != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace orvane::audio_core
