#pragma once
// The one normalization of searchable text and the one natural string order.
#include <compare>
#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::search_index {

// Full Unicode lower-casing (final sigma included), then NFC; no compatibility
// folding, so full-width letters stay full-width. Pure; any thread.
std::string normalize_text(std::string_view text);

// Runs of separators (Unicode White_Space and - . / : \ _) become one space;
// leading and trailing separators are dropped. Case is left alone.
std::string canonical_phrase(std::string_view text);

// Whether the needle's words after its first follow from `pos` on, each after
// one or more separators (true for a needle of one word): a searcher that has
// found the first word at `pos - first.size()` checks the rest in place, so
// that a phrase is checked against every candidate row without allocating.
// Read so from every place the first word starts, that is the same as
// canonical_phrase(text).find(needle) != npos for a `needle` already in
// canonical form.
bool phrase_follows_at(std::string_view text, std::size_t pos, std::string_view needle);

// Unicode White_Space property of one code point.
bool is_unicode_whitespace(char32_t c);
// The text without Unicode White_Space at either end: how names, references
// and typed values are read everywhere. Text with nothing to trim comes back
// as it is; trimmed text is decoded (an invalid byte becoming U+FFFD) and
// written again.
std::string trim_unicode_space(std::string_view text);

// Natural order: digit runs by value ('take2' < 'take10'), full-width ASCII
// folded to ASCII, otherwise code point order (case-sensitive). Never fails.
std::strong_ordering natural_cmp(std::string_view a, std::string_view b);

// The natural order as bytes: two keys compared as strings (bytes unsigned,
// as std::string compares) order as natural_cmp orders their texts, equal
// included, so a sort can compare keys made once instead of decoding texts on
// every comparison. The key's first `max_bytes` bytes (or fewer: the whole
// key) are written to `out`, and their count returned: keys that differ there
// order their texts; equal ones leave it to natural_cmp. A whole key is never
// longer than six bytes a text byte, plus one.
std::size_t natural_sort_key_into(std::string_view text, char* out, std::size_t max_bytes);

// Decodes UTF-8 into code points; an invalid byte becomes U+FFFD.
std::u32string decode_utf8(std::string_view text);
// The code point at `pos` (below text.size()), moving `pos` past it: what
// decode_utf8 gives there, for a reader that keeps no copy of the text.
char32_t decode_utf8_at(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t c);

}  // namespace orvane::search_index
