#pragma once
// Text decoding shared by the tag readers. Tags come from many tools over many
// years, a good part of them Japanese: legacy text is tried as UTF-8, then by
// byte-order mark, then as CP932 (windows-31j, the Shift_JIS Windows writes).
#include <optional>
#include <string>
#include <string_view>

#include "read/bytes.h"

namespace orvane::audio_core {

bool is_valid_utf8_text(std::string_view text);

// Strips Unicode white space at both ends.
std::string_view trim_text(std::string_view utf8);
std::string trimmed(std::string_view utf8);

// A tempo or other decimal number in a tag, as "120" or "120.5" (white space
// around allowed). Independent of the process locale, which the desktop sets
// to the user's: "120,5", exponents and hexadecimal are refused.
std::optional<float> parse_decimal_number(std::string_view text);

// UTF-8 with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// 16-bit units in the given order; stops at a zero unit; unpaired surrogates
// are dropped and an odd trailing byte ignored.
std::string decode_utf16_text(bytes::Bytes data, bool big_endian);

// RIFF INFO values and AIFF text chunks: cut at the first zero byte, UTF-8 when
// valid, else by byte-order mark, else CP932; malformed input falls back to
// UTF-8 with replacement. Trimmed.
std::string decode_legacy_text(bytes::Bytes data);

// ID3v2 encoding 0: UTF-8 when valid; else a legacy decode accepted only when
// clean and holding kana or CJK ideographs; else ISO-8859-1. Not trimmed.
std::string decode_id3_latin_text(bytes::Bytes data);

}  // namespace orvane::audio_core
