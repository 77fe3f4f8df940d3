// Text normalization, phrase canonical form and natural string order.
#include "search_index/text.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "base/unicode.h"

namespace orvane::search_index {
namespace {

// Decodes one code point at `pos`; invalid bytes give U+FFFD and advance by one.
char32_t decode_at(std::string_view s, std::size_t& pos) {
  auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int length = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
  if (length == 0 || b0 > 0xF4 || pos + length > s.size()) {
    ++pos;
    return 0xFFFD;
  }
  char32_t c = b0 & (0xFF >> (length + 1));
  for (int i = 1; i < length; ++i) {
    auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    c = (c << 6) | (b & 0x3F);
  }
  pos += length;
  return c;
}

bool is_ascii(std::string_view s) {
  for (char ch : s) {
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  }
  return true;
}

bool is_phrase_separator(char32_t c) {
  return is_unicode_whitespace(c) || c == U'-' || c == U'.' || c == U'/' || c == U':' ||
         c == U'\\' || c == U'_';
}

// Full-width ASCII forms and the ideographic space compare like ASCII.
char32_t fold(char32_t c) {
  if (c >= 0xFF01 && c <= 0xFF5E) return c - 0xFEE0;
  if (c == 0x3000) return 0x20;
  return c;
}

bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

class FoldedReader {
 public:
  explicit FoldedReader(std::string_view s) : s_(s) {}
  // The next folded value, the look-ahead first; none at the end.
  std::optional<char32_t> next() {
    if (ahead_) return std::exchange(ahead_, std::nullopt);
    if (pos_ >= s_.size()) return std::nullopt;
    return fold(decode_at(s_, pos_));
  }
  void push_back(std::optional<char32_t> c) { ahead_ = c; }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
  std::optional<char32_t> ahead_;
};

// Reads a digit run that starts with `first`; leaves the following value as look-ahead.
std::string read_digit_run(FoldedReader& r, char32_t first) {
  std::string run(1, static_cast<char>(first));
  for (;;) {
    auto c = r.next();
    if (c && is_digit(*c)) {
      run.push_back(static_cast<char>(*c));
      continue;
    }
    r.push_back(c);
    return run;
  }
}

}  // namespace

std::string trim_unicode_space(std::string_view text) {
  auto plain = [](char c) { return c > 0x20 && c < 0x7F; };
  if (!text.empty() && plain(text.front()) && plain(text.back())) return std::string(text);
  const std::u32string cps = decode_utf8(text);
  std::size_t b = 0, e = cps.size();
  while (b < e && is_unicode_whitespace(cps[b])) ++b;
  while (e > b && is_unicode_whitespace(cps[e - 1])) --e;
  if (b == 0 && e == cps.size()) return std::string(text);
  std::string out;
  for (std::size_t i = b; i < e; ++i) append_utf8(out, cps[i]);
  return out;
}

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) out.push_back(decode_at(text, pos));
  return out;
}

char32_t decode_utf8_at(std::string_view text, std::size_t& pos) { return decode_at(text, pos); }

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string normalize_text(std::string_view text) {
  if (is_ascii(text)) {
    // NFC never changes ASCII, and ASCII lower-casing is the full mapping there.
    std::string out(text);
    for (char& ch : out) {
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return out;
  }
  // ICU's root-locale lower-casing applies the Final_Sigma context.
  return to_nfc(to_lower(text));
}

std::string canonical_phrase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = pos;
    char32_t c = decode_at(text, pos);
    if (is_phrase_separator(c)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    out.append(text.substr(start, pos - start));
  }
  return out;
}

bool phrase_follows_at(std::string_view text, std::size_t pos, std::string_view needle) {
  // Each word of the needle must follow the one before across one or more
  // separators. An ASCII byte is told by its value (the ASCII separators are
  // the white space 0x09-0x0D and 0x20, and - . / : \ _); only bytes from
  // 0x80 on are decoded.
  auto ascii_separator = [](unsigned char b) {
    return (b >= 0x09 && b <= 0x0D) || b == ' ' || b == '-' || b == '.' || b == '/' || b == ':' ||
           b == '\\' || b == '_';
  };
  // Both texts are walked byte by byte here: their words are a few bytes
  // long, shorter than a call to search or compare them takes.
  const char* const bytes = text.data();
  const std::size_t size = text.size();
  std::size_t n = 0;
  while (n < needle.size() && needle[n] != ' ') ++n;
  while (n < needle.size()) {
    ++n;  // the needle's single space
    const std::size_t before = pos;
    while (pos < size) {
      const auto b = static_cast<unsigned char>(bytes[pos]);
      if (b < 0x80) {
        if (!ascii_separator(b)) break;
        ++pos;
        continue;
      }
      std::size_t next = pos;
      if (!is_phrase_separator(decode_at(text, next))) break;
      pos = next;
    }
    if (pos == before) return false;
    for (; n < needle.size() && needle[n] != ' '; ++n, ++pos) {
      if (pos == size || bytes[pos] != needle[n]) return false;
    }
  }
  return true;
}

std::strong_ordering natural_cmp(std::string_view a, std::string_view b) {
  // Equal leading bytes compare equal: they are skipped, back to just after
  // an ASCII byte that is not a digit, so that neither a character nor a run
  // of digits is cut. Names in one folder or library mostly share a prefix.
  std::size_t same = 0;
  const std::size_t shorter = std::min(a.size(), b.size());
  while (same < shorter && a[same] == b[same]) ++same;
  while (same > 0) {
    const auto c = static_cast<unsigned char>(a[same - 1]);
    if (c < 0x80 && (c < '0' || c > '9')) break;
    --same;
  }
  a.remove_prefix(same);
  b.remove_prefix(same);
  FoldedReader ra(a);
  FoldedReader rb(b);
  std::strong_ordering tie = std::strong_ordering::equal;
  for (;;) {
    auto ca = ra.next();
    auto cb = rb.next();
    if (!cb) return ca ? std::strong_ordering::greater : tie;
    if (!ca) return std::strong_ordering::less;
    if (is_digit(*ca) && is_digit(*cb)) {
      std::string run_a = read_digit_run(ra, *ca);
      std::string run_b = read_digit_run(rb, *cb);
      std::string_view va = run_a;
      std::string_view vb = run_b;
      va.remove_prefix(std::min(va.find_first_not_of('0'), va.size()));
      vb.remove_prefix(std::min(vb.find_first_not_of('0'), vb.size()));
      std::strong_ordering by_value = va.size() <=> vb.size();
      if (by_value == std::strong_ordering::equal) by_value = va.compare(vb) <=> 0;
      if (by_value != std::strong_ordering::equal) return by_value;
      if (tie == std::strong_ordering::equal) tie = run_a.size() <=> run_b.size();
      continue;
    }
    if (*ca != *cb) return *ca <=> *cb;
  }
}

}  // namespace orvane::search_index

namespace orvane::search_index {
namespace {

// Bytes of a natural key up to a limit; full once the limit is reached.
class KeyBytes {
 public:
  KeyBytes(char* out, std::size_t limit) : out_(out), limit_(limit) {}
  bool full() const { return size_ == limit_; }
  std::size_t size() const { return size_; }
  void put(unsigned char b) {
    if (size_ < limit_) out_[size_++] = static_cast<char>(b);
  }
  // A length, in an order-preserving code no code of another length starts:
  // one byte below 0xFF, else 0xFF and four bytes, high first.
  void put_length(std::size_t n) {
    if (n < 0xFF) {
      put(static_cast<unsigned char>(n));
      return;
    }
    const auto v = static_cast<std::uint32_t>(std::min<std::size_t>(n, 0xFFFFFFFFu));
    put(0xFF);
    for (int shift = 24; shift >= 0; shift -= 8) put(static_cast<unsigned char>(v >> shift));
  }
  void put_code_point(char32_t c) {
    if (c <= 1) {
      // NUL and U+0001 step aside for the end mark 0x00.
      put(0x01);
      put(static_cast<unsigned char>(c + 1));
      return;
    }
    if (c < 0x80) {
      put(static_cast<unsigned char>(c));
    } else if (c < 0x800) {
      put(static_cast<unsigned char>(0xC0 | (c >> 6)));
      put(static_cast<unsigned char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      put(static_cast<unsigned char>(0xE0 | (c >> 12)));
      put(static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)));
      put(static_cast<unsigned char>(0x80 | (c & 0x3F)));
    } else {
      put(static_cast<unsigned char>(0xF0 | (c >> 18)));
      put(static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F)));
      put(static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)));
      put(static_cast<unsigned char>(0x80 | (c & 0x3F)));
    }
  }

 private:
  char* out_;
  std::size_t limit_;
  std::size_t size_ = 0;
};

// The key: each folded character as UTF-8 (code point order), each digit run
// as '0', its length without leading zeros and those digits (value order,
// and between the characters below and above '0'..'9' as its first digit
// is), then the end mark 0x00 and every run's written length in turn, which
// only decides between texts equal so far, as natural_cmp's tie does.
std::size_t write_natural_key(std::string_view text, KeyBytes& key) {
  // Kept per thread: sorts make keys for millions of texts.
  thread_local std::vector<std::size_t> run_lengths;
  thread_local std::string digits;
  run_lengths.clear();
  std::size_t pos = 0;
  std::optional<char32_t> ahead;
  auto next = [&]() -> std::optional<char32_t> {
    if (ahead) return std::exchange(ahead, std::nullopt);
    if (pos >= text.size()) return std::nullopt;
    return fold(decode_at(text, pos));
  };
  while (!key.full()) {
    const auto c = next();
    if (!c) break;
    if (!is_digit(*c)) {
      key.put_code_point(*c);
      continue;
    }
    digits.assign(1, static_cast<char>(*c));
    for (;;) {
      ahead = next();
      if (!ahead || !is_digit(*ahead)) break;
      digits.push_back(static_cast<char>(*ahead));
      ahead.reset();
    }
    const std::size_t zeros = std::min(digits.find_first_not_of('0'), digits.size());
    key.put('0');
    key.put_length(digits.size() - zeros);
    for (std::size_t i = zeros; i < digits.size(); ++i) key.put(static_cast<unsigned char>(digits[i]));
    run_lengths.push_back(digits.size());
  }
  if (!key.full()) {
    key.put(0x00);
    for (const std::size_t n : run_lengths) key.put_length(n);
  }
  return key.size();
}

}  // namespace

std::size_t natural_sort_key_into(std::string_view text, char* out, std::size_t max_bytes) {
  KeyBytes key(out, max_bytes);
  return write_natural_key(text, key);
}

}  // namespace orvane::search_index
