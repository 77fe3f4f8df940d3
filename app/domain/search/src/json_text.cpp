/*
 * Writes JSON text in two ways, one appending a single escaped string to a buffer and the other
 * dumping a whole value. Both keep valid non-ASCII characters as they are and put U+FFFD in place
 * of broken UTF-8, so bad bytes in the input do not make the output fail. The string writer checks
 * each multi-byte sequence itself before copying it.
 */
#include "domain_search/json_text.h"

namespace orvane::domain::search {
namespace {

// Length of the valid UTF-8 sequence at `pos`, or 0.
std::size_t valid_sequence(std::string_view s, std::size_t pos) {
  auto b0 = static_cast<unsigned char>(s[pos]);
  std::size_t len;
  char32_t min;
  // C0 and C1 could only start overlong forms, and F5 upwards would pass U+10FFFF, so neither is
  // accepted as a first byte.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  if (pos + len > s.size()) return 0;
  // Keeps the payload bits of the first byte: five, four or three for lengths 2, 3 and 4.
  char32_t c = b0 & (0x3F >> (len - 1));
  for (std::size_t i = 1; i < len; ++i) {
    auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  // Refuses overlong forms and surrogates: E0 80 80 decodes to 0, below the minimum of 0x800.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (std::size_t i = 0; i < text.size();) {
    // Plain ASCII runs go out in one piece.
    std::size_t run = i;
    while (run < text.size()) {
      auto b = static_cast<unsigned char>(text[run]);
      if (b < 0x20 || b >= 0x80 || b == '"' || b == '\\') break;
      ++run;
    }
    if (run > i) {
      out.append(text.substr(i, run - i));
      i = run;
      continue;
    }
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    std::size_t len = valid_sequence(text, i);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      // Steps one byte only, so a cut-off E2 82 at the end yields two replacement characters.
      ++i;
      continue;
    }
    out.append(text.substr(i, len));
    i += len;
  }
  out.push_back('"');
}

std::string dump_json(const OrderedJson& value) {
  return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

}  // namespace orvane::domain::search
