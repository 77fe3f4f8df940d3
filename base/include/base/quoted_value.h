#pragma once
// How an error text quotes a value someone sent: whole when it is short, else
// a head and "…", so a huge value of the wrong kind gives a short error (and
// the reply carrying it stays far below any line limit).
#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

// Characters (code points) of a value an error text quotes whole.
inline constexpr std::size_t kQuotedValueChars = 100;

// `text` when it has at most `chars` characters, else its first `chars`
// characters and "…" (U+2026). A UTF-8 sequence is never cut.
std::string text_head(std::string_view text, std::size_t chars);

// `text` when it has at most kQuotedValueChars characters, else its first
// kQuotedValueChars characters and "…" (U+2026). A UTF-8 sequence is never cut.
std::string quoted_value(std::string_view text);

// Whether quoted_value cuts `text`.
bool quoted_value_is_cut(std::string_view text);

}  // namespace orvane
