// Reading --range and --speed.
#include "cli/clip_options.h"

#include <charconv>
#include <cmath>
#include <string>

namespace orvane::cli {
namespace {

// Whitespace-only input gives an empty string, and the callers here rely on that to tell a missing
// side from a bad number.
std::string trimmed(std::string_view s) {
  auto first = s.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  auto last = s.find_last_not_of(" \t\r\n\f\v");
  return std::string(s.substr(first, last - first + 1));
}

// The whole text has to be one number: from_chars stops at the first character it can't use, so
// "1.5s" leaves end short of the text's end and yields nullopt.
std::optional<double> parse_double(const std::string& text) {
  if (text.empty()) return std::nullopt;
  double value = 0;
  const char* begin = text.data();
  // from_chars takes a leading minus but no plus, so "+2" is read from the 2 on.
  if (*begin == '+') ++begin;
  auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

CmdError range_error(std::string_view whole, const std::string& reason) {
  return CmdError::make("badArgs", "--range " + std::string(whole) + ": " + reason)
      .with_hint(
          "--range <start>-<end> in seconds (decimals allowed; the end may be left out), e.g. "
          "--range 1.25-3.5");
}

// Takes one side of the range, but errors quote the whole option text so the user sees what was
// typed.
Result<double, CmdError> range_seconds(std::string_view whole, std::string_view side) {
  auto value = parse_double(trimmed(side));
  if (!value) return unexpected(range_error(whole, "not a number of seconds"));
  // from_chars also reads "inf" and "nan", and a NaN would slip past the < 0 test, hence the
  // separate finite check.
  if (!std::isfinite(*value) || *value < 0)
    return unexpected(range_error(whole, "seconds must be 0 or more"));
  return *value == 0 ? 0.0 : *value;  // minus zero is zero
}

}  // namespace

// True when neither range nor speed would change the sound: start 0, no end, and a speed within
// 1e-9 of 1.
bool RangeSpec::copy() const { return start_s == 0 && !end_s && std::abs(speed - 1.0) < 1e-9; }

Result<RangeSpec, CmdError> parse_range_option(std::string_view text) {
  RangeSpec spec;
  std::size_t dash = std::string_view::npos;
  // Starts at index 1 so that a leading minus stays with the start: "-1-3" is refused as negative,
  // not as a missing start. A dash after e or E belongs to an exponent, so "1e-3-2" splits at
  // index 4 into "1e-3" and "2".
  for (std::size_t i = 1; i < text.size(); ++i)
    if (text[i] == '-' && text[i - 1] != 'e' && text[i - 1] != 'E') {
      dash = i;
      break;
    }
  const auto start = text.substr(0, dash);
  if (trimmed(start).empty()) return unexpected(range_error(text, "the start is missing"));
  auto s = range_seconds(text, start);
  ORVANE_TRY(s);
  spec.start_s = *s;
  if (dash != std::string_view::npos) {
    const auto end = text.substr(dash + 1);
    // "2-" means the same as "2": end_s stays unset.
    if (!trimmed(end).empty()) {
      auto e = range_seconds(text, end);
      ORVANE_TRY(e);
      if (*e <= spec.start_s)
        return unexpected(range_error(text, "the end must be after the start"));
      spec.end_s = *e;
    }
  }
  return spec;
}

Result<double, CmdError> parse_speed_option(std::string_view text) {
  auto refuse = [&](const char* reason) {
    return unexpected(CmdError::make("badArgs", "--speed " + std::string(text) + ": " + reason)
                          .with_hint("--speed takes 0.25 to 4.0 in steps of 0.01 (the app's speed "
                                     "25% to 400%), e.g. --speed 1.5"));
  };
  auto value = parse_double(trimmed(text));
  if (!value) return refuse("not a number");
  // The bounds have a little slack for rounding noise; a value just outside 0.25 or 4 is snapped
  // back onto the limit by the rounding below.
  if (!std::isfinite(*value) || *value < 0.249999999 || *value > 4.000000001)
    return refuse("out of range");
  const double h = std::round(*value * 100.0);
  // The tolerance is needed because decimals are inexact in binary: 0.29 * 100 falls just under 29
  // and still passes, while 1.005 is about half a step from 100 and is refused.
  if (std::abs(*value * 100.0 - h) > 1e-6) return refuse("use steps of 0.01");
  return h / 100.0;
}

}  // namespace orvane::cli
