#pragma once
// UTF-8 checks for texts that cross into or out of the extension: request
// lines and the launcher's output must be valid as they stand; file-system
// paths, which are bytes, are handed to the host with each invalid byte
// replaced by U+FFFD.
#include <string>

namespace orvane::reaper {

bool valid_utf8(const std::string& text);
std::string lossy_utf8(const std::string& bytes);
// The longest start of `text` made of whole, well-formed characters and at
// most `max_bytes` long: a quote of a foreign text never ends mid-character.
std::string utf8_prefix(const std::string& text, size_t max_bytes);
// What a reply quotes of a text it was sent (an op, an arm, a key, the token a
// line broke in): at most 80 bytes of whole characters, then "…" when that was
// not all of it, so a token of megabytes is never sent back whole.
std::string quoted_start(const std::string& text);

}  // namespace orvane::reaper
