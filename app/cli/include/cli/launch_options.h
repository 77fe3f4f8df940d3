#pragma once
// The old launch options of the windowed program, translated into commands,
// and the range and seconds texts they carry.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace orvane::cli {

struct RangeText {
  std::uint64_t start_ms = 0;
  std::optional<std::uint64_t> end_ms;
};

// "<start>-<end>" in seconds ("12.5-14", "12.5-", "2"); the error carries the whole text.
Result<RangeText, std::string> parse_range_text(std::string_view text);
// 12500 -> "12.5", 60000 -> "60", 1 -> "0.001".
std::string seconds_text(std::uint64_t ms);
// "note: {} is an old form that will be removed in a later release; use: {}"
std::string old_form_note(std::string_view old_form, std::string_view new_form);

struct LaunchTranslation {
  std::vector<std::string> args;  // the command line that replaces the options
  std::string note;               // old_form_note of the options
};

// None when the arguments are no launch options; an error text for options
// that cannot be translated.
Result<std::optional<LaunchTranslation>, std::string> translate_launch_options(const std::vector<std::string>& args);

}  // namespace orvane::cli
