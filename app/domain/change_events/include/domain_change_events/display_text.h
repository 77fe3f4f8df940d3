#pragma once
// One argument of a command-line request as a single bounded, shell-like word
// for a one-line log record, whatever the user typed.
#include <string>
#include <string_view>

namespace orvane::domain::change_events {

// The first 500 characters (code points), "…" after a longer text; then
// backslash, line feed, carriage return and tab escaped; quoted with '"'
// (inner '"' escaped) when empty or holding a space or a quote. Pure.
std::string truncate_display_text(std::string_view text);

}  // namespace orvane::domain::change_events
