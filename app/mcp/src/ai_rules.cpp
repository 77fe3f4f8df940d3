// Reading, cleaning and replacing the user's rules for AI assistants.
#include "mcp/ai_rules.h"

#include <cerrno>
#include <cstring>

#include "base/bounded_read.h"
#include "base/durable_file.h"
#include "base/unicode.h"

namespace orvane::mcp {
namespace {

// Turns rules text into the form that is stored and handed out. The read and the update path share
// one cleaning pass, which walks the text a character at a time, folds CR and CRLF to LF and drops
// control, zero-width and direction-changing characters. They differ on length: a read shortens
// cleaned text that is too long, while an update refuses it and writes nothing.
bool removed(char32_t c) {
  return (c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7F && c <= 0x9F) || c == 0xAD ||
         (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
         c == 0xFEFF;
}

// Decodes one UTF-8 character at `i` (the text is valid UTF-8); returns its length.
std::size_t decode(std::string_view s, std::size_t i, char32_t& c) {
  // For E2 80 8B the lead byte gives length 3 and the mask 0x0F leaves 2; the two tail bytes make
  // it 0x80, then 0x200B, which removed() drops.
  auto b = static_cast<unsigned char>(s[i]);
  std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  // Text that ends inside a character yields its lead byte alone, so the loop below never reads
  // past the end.
  if (i + len > s.size()) len = 1;
  c = len == 1 ? b : b & (0xFF >> (len + 1));
  for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return len;
}

std::string cap_on_boundary(std::string text) {
  if (text.size() <= kAiRulesMaxBytes) return text;
  // text[end] is the first byte cut off. While it is a continuation byte the cut would split a
  // character, so the cut moves back to that character's lead byte.
  std::size_t end = kAiRulesMaxBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

}  // namespace

std::string sanitize_ai_rules(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c;
    std::size_t len = decode(text, i, c);
    // Handled before removed(), which would drop the CR and join two lines that a lone CR
    // separates.
    if (c == '\r') {
      out += '\n';
      i += (i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    if (!removed(c)) out.append(text.substr(i, len));
    i += len;
  }
  return out;
}

RulesRead read_ai_rules(const std::filesystem::path& data_folder) {
  auto path = data_folder / std::string(kAiRulesFileName);
  auto failed = [](std::string reason) {
    return RulesRead{std::nullopt, "ルールファイルの読み込みに失敗: " + reason};
  };
  // Read at every MCP initialize: a FIFO or a link to a device in its place
  // must neither block nor grow the server.
  auto bytes = read_regular_file(path, kAiRulesFileMaxBytes);
  if (!bytes) {
    if (bytes.error().kind == BoundedReadErrorKind::Missing) return {};
    return failed(bytes.error().reason);
  }
  if (!is_valid_utf8(*bytes)) return failed("stream did not contain valid UTF-8");
  return {cap_on_boundary(sanitize_ai_rules(*bytes)), std::nullopt};
}

std::string rules_write_failure(const FileWriteError& error) {
  return (error.replacing ? "ルールファイルの置換に失敗: " : "ルールファイルの一時書き込みに失敗: ") + error.message;
}

Result<std::string, std::string> update_ai_rules(const std::filesystem::path& data_folder,
                                                 std::string_view content) {
  std::string clean = sanitize_ai_rules(content);
  if (clean.size() > kAiRulesMaxBytes) return unexpected(std::string(kRulesTooLong));
  auto written = write_file_atomically(data_folder / std::string(kAiRulesFileName), clean);
  if (!written) return unexpected(rules_write_failure(written.error()));
  return clean;
}

}  // namespace orvane::mcp
