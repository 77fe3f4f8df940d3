#include "shell/reply_script.h"

#include <cstdint>

namespace orvane::shell {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// \uXXXX.
void append_unit(std::string& out, std::uint32_t unit) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(unit >> shift) & 0xF]);
}

// One UTF-8 sequence at `i`: its code point and length, or length 0 when the
// bytes are not a valid sequence (overlong, surrogate, beyond U+10FFFF, cut).
std::size_t decode_utf8(std::string_view text, std::size_t i, std::uint32_t& cp) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  std::size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (len == 0 || lead > 0xF4 || i + len > text.size()) return 0;
  cp = lead & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// The JSON text with every non-ASCII character \u-escaped as the value's own
// dump would escape it.
void append_ascii(std::string& out, std::string_view json_text) {
  for (std::size_t i = 0; i < json_text.size();) {
    auto c = static_cast<unsigned char>(json_text[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    std::uint32_t cp = 0;
    std::size_t len = decode_utf8(json_text, i, cp);
    if (len == 0) {
      append_unit(out, 0xFFFD);  // as the value's dump replaces a bad byte
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      append_unit(out, 0xD800 + (cp >> 10));
      append_unit(out, 0xDC00 + (cp & 0x3FF));
    } else {
      append_unit(out, cp);
    }
    i += len;
  }
}

}  // namespace

std::string ascii_json(std::string_view json_text) {
  std::string out;
  out.reserve(json_text.size() + 16);
  append_ascii(out, json_text);
  return out;
}

std::string ascii_json_text(const json::Json& value) {
  return value.dump(-1, ' ', true, json::Json::error_handler_t::replace);
}

}  // namespace orvane::shell
