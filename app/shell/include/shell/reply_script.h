#pragma once
// How one command's reply reaches the page: its JSON text made pure ASCII and
// parsed there with JSON.parse, since a reply of thousands of rows written as
// script source costs the page's script compiler far more than its JSON parser.
// The window hands the text over as a string argument (`kReplyFunctionBody`).
#include <string>
#include <string_view>

#include "base/strict_json.h"

namespace orvane::shell {

// `json_text` is one JSON value as compact text (a body's own writer, or
// `ascii_json_text`), made pure ASCII: non-ASCII characters are \u-escaped as
// the value's own dump would escape them (bad UTF-8 replaced), so a reply
// written as text reaches the page as the very bytes its parsed value would.
// It is the reply handed to `kReplyFunctionBody` as its string argument,
// which the page parses without compiling it as script first.
std::string ascii_json(std::string_view json_text);

// The body of the function that hands a reply to the page, called with the
// arguments `id` and `ok` (numbers) and `text` (`ascii_json`).
inline constexpr const char* kReplyFunctionBody =
    "window.__orvane_reply && window.__orvane_reply(id, ok === 1, JSON.parse(text));";

// A value as compact JSON text with non-ASCII \u-escaped (bad UTF-8 replaced):
// fit for a script literal as it is.
std::string ascii_json_text(const json::Json& value);

}  // namespace orvane::shell
