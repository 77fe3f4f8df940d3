// Compact JSON written into a text without a JSON value in between.
#include "cli/json_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace orvane::cli {
namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;

// Eight bytes none of which a JSON string writes otherwise than as it is:
// no control character, quote, backslash or byte of 0x80 or more.
bool plain8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  auto has_byte = [&](std::uint64_t c) {
    const std::uint64_t x = w ^ (kOnes * c);
    return ((x - kOnes) & ~x & kHigh) != 0;
  };
  return (w & kHigh) == 0 && ((w - kOnes * 0x20) & ~w & kHigh) == 0 && !has_byte('"') && !has_byte('\\');
}

constexpr bool plain_byte(unsigned char b) { return b >= 0x20 && b < 0x80 && b != '"' && b != '\\'; }

// The length of the well-formed UTF-8 character at `p` (no overlong form,
// surrogate or code point past U+10FFFF); 0 when it is none.
std::size_t utf8_length(const unsigned char* p, const unsigned char* end) {
  auto in = [&](std::ptrdiff_t k, unsigned char lo, unsigned char hi) { return end - p > k && p[k] >= lo && p[k] <= hi; };
  const unsigned char b0 = p[0];
  if (b0 >= 0xC2 && b0 <= 0xDF) return in(1, 0x80, 0xBF) ? 2 : 0;
  if (b0 == 0xE0) return in(1, 0xA0, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
  if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
  if (b0 == 0xED) return in(1, 0x80, 0x9F) && in(2, 0x80, 0xBF) ? 3 : 0;
  if (b0 == 0xF0) return in(1, 0x90, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  if (b0 >= 0xF1 && b0 <= 0xF3) return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  if (b0 == 0xF4) return in(1, 0x80, 0x8F) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  return 0;
}

// The serializer's escape of a byte below 0x20, a quote or a backslash.
void append_escape(std::string& out, unsigned char b) {
  switch (b) {
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    default: {
      constexpr char kHex[] = "0123456789abcdef";
      const char code[] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 15]};
      out.append(code, sizeof code);
    }
  }
}

// The string written as the serializer writes it, unless it holds bytes that
// are not UTF-8 (whose replacement is the serializer's to make): false then,
// and `out` is as it was.
bool append_well_formed(std::string& out, std::string_view text) {
  const std::size_t mark = out.size();
  const char* p = text.data();
  const char* const end = p + text.size();
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  while (p < end) {
    const char* run = p;
    while (end - p >= 8 && plain8(p)) p += 8;
    while (p < end && plain_byte(static_cast<unsigned char>(*p))) ++p;
    out.append(run, p);
    if (p == end) break;
    const auto b = static_cast<unsigned char>(*p);
    if (b < 0x80) {
      append_escape(out, b);
      ++p;
      continue;
    }
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    const std::size_t n = utf8_length(u, reinterpret_cast<const unsigned char*>(end));
    if (n == 0) {
      out.resize(mark);
      return false;
    }
    out.append(p, n);
    p += n;
  }
  out += '"';
  return true;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  if (!append_well_formed(out, text)) out += dump_compact(SortedJson(std::string(text)));
}

void append_json_integer(std::string& out, std::int64_t value) {
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  out.append(buf, end);
}

void append_json_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // The serializer's own conversion, so the digits are its digits.
  char buf[64];
  auto* end = nlohmann::detail::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, end);
}

void append_json_strings(std::string& out, const std::vector<std::string>& texts) {
  out += '[';
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ',';
    append_json_string(out, texts[i]);
  }
  out += ']';
}

void append_json(std::string& out, const SortedJson& value) {
  switch (value.type()) {
    case SortedJson::value_t::null: out += "null"; return;
    case SortedJson::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case SortedJson::value_t::string: append_json_string(out, value.get_ref<const std::string&>()); return;
    case SortedJson::value_t::number_integer: append_json_integer(out, value.get<std::int64_t>()); return;
    case SortedJson::value_t::number_unsigned: {
      char buf[24];
      auto end = std::to_chars(buf, buf + sizeof buf, value.get<std::uint64_t>()).ptr;
      out.append(buf, end);
      return;
    }
    case SortedJson::value_t::number_float: append_json_number(out, value.get<double>()); return;
    default:
      if (value.empty()) out += value.is_array() ? "[]" : "{}";
      else out += dump_compact(value);
      return;
  }
}

}  // namespace orvane::cli
