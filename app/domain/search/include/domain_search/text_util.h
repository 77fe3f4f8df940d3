#pragma once
// Small text helpers of the search service (UTF-8 in, UTF-8 out).
#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::domain::search {

// Removes Unicode white space (the White_Space property: ASCII blanks, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000) at
// both ends. Invalid UTF-8 bytes are never white space.
std::string_view trim_unicode_whitespace(std::string_view text);

// Number of Unicode scalar values (an invalid byte counts as one).
std::size_t count_scalar_values(std::string_view text);

// True when every byte is below 0x80.
bool is_ascii(std::string_view text);

std::string ascii_lowercase(std::string_view text);
// Equal once ASCII letters are folded to lower case; no copy is made.
bool equals_ascii_folded(std::string_view text, std::string_view lower);
std::string ascii_uppercase(std::string_view text);

}  // namespace orvane::domain::search
