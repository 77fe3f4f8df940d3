#include "domain_organize/mcp_error_map.h"

#include "domain_search/text_util.h"

namespace orvane::domain::organize {

using mutation::MutErrorKind;

McpError mcp_invalid_params(std::string_view message, std::string_view echo) {
  return McpError{kMcpInvalidParams, std::string(message), json::Json{{"input", std::string(echo)}}};
}

McpError mut_error_to_mcp(const mutation::MutError& error) {
  if (error.kind == MutErrorKind::Busy) {
    // The message says which kind of file was held; the assistant is told no
    // path, so a held catalogue is not named by its place in the data folder.
    return McpError{mutation::kMcpBusy, std::string(error.message), std::nullopt};
  }
  if (error.kind == MutErrorKind::Internal) return McpError{kMcpInternalError, std::string(error.message), {}};
  if (error.echo) return mcp_invalid_params(error.message, *error.echo);
  if (error.kind == MutErrorKind::Partial) return McpError{kMcpInternalError, std::string(error.message), {}};
  return McpError{kMcpInvalidParams, std::string(error.message), {}};
}

namespace {

constexpr std::size_t kMaxDisplayChars = 120;

// One UTF-8 sequence starting at `at`: its code point and length. An invalid
// byte is passed through as one character of its own.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || at + length > text.size()) return {0xFFFFFFFF, 1};
  char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {0xFFFFFFFF, 1};
    cp = (cp << 6) | (byte(at + i) & 0x3F);
  }
  return {cp, length};
}

bool is_invisible_format(char32_t cp) {
  return (cp >= 0x200B && cp <= 0x200F) || cp == 0x00AD || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF;
}

bool is_control(char32_t cp) { return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F); }

}  // namespace

std::string sanitize_display_name(std::string_view text) {
  std::string cleaned;
  cleaned.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    auto [cp, length] = decode_at(text, at);
    if (is_control(cp)) {
      cleaned += ' ';
    } else if (!is_invisible_format(cp)) {
      cleaned.append(text.substr(at, length));
    }
    at += length;
  }
  std::string_view trimmed = search::trim_unicode_whitespace(cleaned);
  std::size_t chars = 0;
  for (std::size_t at = 0; at < trimmed.size(); ++chars) {
    if (chars == kMaxDisplayChars) return std::string(trimmed.substr(0, at)) + "\u2026";
    at += decode_at(trimmed, at).second;
  }
  return std::string(trimmed);
}

}  // namespace orvane::domain::organize
