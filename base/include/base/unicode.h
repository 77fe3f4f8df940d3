#pragma once
// Unicode text helpers shared by every component (ICU underneath). Paths and
// names are compared after NFC, byte by byte: never case-folded, since on Linux
// "Kick.wav" and "kick.wav" are two different files.
#include <string>
#include <string_view>

#include "base/result.h"

namespace orvane {

bool is_valid_utf8(std::string_view text);

// `text` with each ill-formed piece (a cut character, a lone lead or
// continuation byte, an overlong form, an encoded surrogate) replaced by
// U+FFFD: what a peer sent made fit for a reply or a log line.
std::string valid_utf8(std::string_view text);

// NFC and NFD forms. Invalid UTF-8 is returned unchanged: callers that care
// check is_valid_utf8 first.
std::string to_nfc(std::string_view utf8);
std::string to_nfd(std::string_view utf8);
bool is_nfc(std::string_view utf8);

// Full Unicode lower-casing (language-neutral), e.g. "STRASSE" -> "strasse".
std::string to_lower(std::string_view utf8);
// The one key names of the program's trees are compared by when it asks
// whether a name is taken (collections, folders, tags, libraries): trimmed of
// Unicode white space, case folded in full ("Ä" and "ä", "STRASSE" and
// "Straße" are one name) and in NFC, so names that differ only in letter case
// or in how an accent is written are the same name.
std::string name_key(std::string_view name);
// Full Unicode upper-casing (language-neutral), e.g. "straße" -> "STRASSE".
std::string to_upper(std::string_view utf8);
// The same bytes, ASCII letters compared without their case ("WAV" and "wav").
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

struct TextDecodeError {
  std::string message;
};

// Legacy Japanese text as Windows writes it: CP932 (windows-31j), a superset of
// Shift_JIS. Bytes that do not decode are an error, never silently replaced.
Result<std::string, TextDecodeError> decode_cp932(std::string_view bytes);

// Any ICU converter name ("windows-1252", "UTF-16LE", ...).
Result<std::string, TextDecodeError> decode_with(std::string_view charset, std::string_view bytes);

}  // namespace orvane
