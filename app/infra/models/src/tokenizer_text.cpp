// Byte and character helpers of the tokenizer, and its pattern matcher.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <fmt/format.h>
#include <pcre2.h>

#include <array>

#include "tokenizer_parts.h"

namespace orvane::infra::models::tok {
namespace {

// Works from the lead byte alone and checks nothing: a continuation byte such as 0x80 also gives
// 2. Callers must limit the length to what is left or check the following bytes themselves.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  return 2;
}

// Puts the top bits into a lead byte and six bits into each continuation byte: U+0120 takes the
// second branch and gives 0xC0 | 4 and 0x80 | 0x20, which is C4 A0. Surrogates and values above
// U+10FFFF are not checked for.
void append_code_point(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Byte-level BPE's table: printable bytes stand for themselves, the others
// (controls, space, a few Latin-1 ones) are moved to U+0100 onwards in order.
struct ByteLevelTable {
  std::array<std::string, 256> chars;
  ByteLevelTable() {
    // Advances only when a byte is moved, so the order of the loop fixes the mapping. Space (32)
    // is the 33rd moved byte and becomes 256 + 32 = U+0120; the last one, 173, becomes U+0143.
    std::uint32_t next = 256;
    for (unsigned b = 0; b < 256; ++b) {
      const bool printable = (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174);
      append_code_point(chars[b], printable ? b : next++);
    }
  }
};

const ByteLevelTable& byte_level_table() {
  // Built on the first call, once even with several threads, and kept until the process ends, so
  // references to its strings stay valid.
  static const ByteLevelTable table;
  return table;
}

}  // namespace

std::vector<std::string> utf8_characters(std::string_view s) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < s.size();) {
    // A sequence cut off by the end of the text becomes a shorter last piece instead of reading
    // past it. The length is at least 1, so the loop moves on.
    const std::size_t n = std::min(sequence_length(static_cast<unsigned char>(s[i])), s.size() - i);
    out.emplace_back(s.substr(i, n));
    i += n;
  }
  return out;
}

std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto lead = static_cast<unsigned char>(s[i]);
    std::size_t n = sequence_length(lead);
    // C0 and C1 could only start overlong forms, and leads above F4 lie beyond U+10FFFF. The
    // length test has to come before the loop below, which reads s[i + k] without a bound of its
    // own.
    bool ok = !(lead >= 0x80 && lead < 0xC2) && lead <= 0xF4 && i + n <= s.size();
    for (std::size_t k = 1; ok && k < n; ++k)
      ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (ok && n == 3) {
      const auto second = static_cast<unsigned char>(s[i + 1]);
      ok = !(lead == 0xE0 && second < 0xA0) &&
           !(lead == 0xED && second >= 0xA0);  // overlong, surrogate
    }
    if (ok && n == 4) {
      const auto second = static_cast<unsigned char>(s[i + 1]);
      // F0 with a second byte below 90 would be an overlong form of something under U+10000; F4
      // with 90 or more would pass U+10FFFF.
      ok = !(lead == 0xF0 && second < 0x90) && !(lead == 0xF4 && second >= 0x90);
    }
    if (ok) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out += "\uFFFD";
      // Steps over one byte, not the claimed length, so a good character right after a broken one
      // survives: E7 8A 61 gives two U+FFFD and then "a".
      ++i;
    }
  }
  return out;
}

std::string byte_token(unsigned char byte) { return fmt::format("<0x{:02X}>", byte); }

std::optional<unsigned char> parse_byte_token(std::string_view t) {
  // The size is tested first, which makes t[5] and the two digits at 3 and 4 valid to read.
  if (t.size() != 6 || !t.starts_with("<0x") || t[5] != '>') return std::nullopt;
  unsigned value = 0;
  for (char c : t.substr(3, 2)) {
    // Each digit shifts the earlier one up by four bits: "E7" gives 14, then 14 x 16 + 7 = 231.
    // Lowercase digits are refused, matching what byte_token writes.
    value <<= 4;
    if (c >= '0' && c <= '9')
      value |= static_cast<unsigned>(c - '0');
    else if (c >= 'A' && c <= 'F')
      value |= static_cast<unsigned>(c - 'A' + 10);
    else
      return std::nullopt;
  }
  return static_cast<unsigned char>(value);
}

const std::string& byte_level_char(unsigned char byte) { return byte_level_table().chars[byte]; }

std::optional<unsigned char> byte_level_byte(std::string_view character) {
  // The inverse of the table, built once. Printable bytes keep code points below 256 and moved
  // ones start at 256, so no two bytes share a key and emplace drops none.
  static const std::unordered_map<std::string, unsigned char> back = [] {
    std::unordered_map<std::string, unsigned char> m;
    for (unsigned b = 0; b < 256; ++b)
      m.emplace(byte_level_table().chars[b], static_cast<unsigned char>(b));
    return m;
  }();
  auto it = back.find(std::string(character));
  if (it == back.end()) return std::nullopt;
  return it->second;
}

Result<Regex, std::string> Regex::compile(std::string_view pattern) {
  int code = 0;
  PCRE2_SIZE offset = 0;
  // PCRE2_UCP makes classes such as \w and \s follow Unicode properties instead of ASCII. The
  // offset reported on failure counts bytes of the pattern.
  pcre2_code* compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                       PCRE2_UTF | PCRE2_UCP, &code, &offset, nullptr);
  if (compiled == nullptr) {
    std::array<PCRE2_UCHAR, 256> text{};
    pcre2_get_error_message(code, text.data(), text.size());
    return unexpected(
        fmt::format("pattern error at {}: {}", offset, reinterpret_cast<const char*>(text.data())));
  }
  Regex r;
  r.code_ = compiled;
  return r;
}

// The source is left with nullptr, so the compiled pattern is freed by one destructor only.
Regex::Regex(Regex&& o) noexcept : code_(std::exchange(o.code_, nullptr)) {}
Regex& Regex::operator=(Regex&& o) noexcept {
  // The pattern held before goes to the other object and is freed when that one is destroyed.
  std::swap(code_, o.code_);
  return *this;
}
Regex::~Regex() {
  if (code_ != nullptr) pcre2_code_free(static_cast<pcre2_code*>(code_));
}

// Returns the non-empty matches as byte ranges, begin included and end excluded, from left to
// right without overlap.
std::vector<std::pair<std::size_t, std::size_t>> Regex::find_all(std::string_view text) const {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  auto* code = static_cast<pcre2_code*>(code_);
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
  std::size_t start = 0;
  while (start <= text.size()) {
    // PCRE2_NO_UTF_CHECK skips validation on each call, so the text must already be valid UTF-8,
    // as the output of lossy_utf8 is, and start must lie on a character boundary.
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start,
                               PCRE2_NO_UTF_CHECK, data, nullptr);
    // No further match and a matching error are both negative; either one ends the search and
    // keeps the ranges found so far.
    if (rc < 0) break;
    const PCRE2_SIZE* v = pcre2_get_ovector_pointer(data);
    if (v[1] == v[0]) {  // an empty match: step over one character
      if (v[0] >= text.size()) break;
      // Moves by a whole character, since a start inside a sequence would break the boundary rule
      // of the unchecked match. Without a step the same empty match would come back for ever.
      start = v[0] + sequence_length(static_cast<unsigned char>(text[v[0]]));
      continue;
    }
    out.emplace_back(v[0], v[1]);
    start = v[1];
  }
  pcre2_match_data_free(data);
  return out;
}

}  // namespace orvane::infra::models::tok
