#pragma once
// The colour a window is painted before its page loads, so a restart in the
// dark theme shows no light frame first. Chosen from the splash theme the
// page stored ("dark", "light" or "system"); the colours are the pages' own
// backgrounds (the splash page's, and the main page's for every other window).
#include <cstdint>
#include <optional>
#include <string_view>

namespace orvane::startup {

// None for "system", an empty or unreadable text: the pages decide then.
std::optional<std::uint32_t> stored_theme_background(std::string_view stored,
                                                     std::string_view window_label);

}  // namespace orvane::startup
