// Launch options, ranges and seconds.
#include "cli/launch_options.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "search_index/text.h"

namespace orvane::cli {
namespace {

// Turns the old launch switches into the arguments of the newer commands, along with a note naming
// the new form. A range given in seconds is split by parse_range_text, converted to whole
// milliseconds by seconds_to_ms, and written back by seconds_text, so the new command gets a
// normalised range. Failures travel back as error text, while an empty optional means the
// arguments are not an old form at all.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

Result<std::uint64_t, std::string> seconds_to_ms(std::string_view text) {
  std::string t(trim(text));
  // strtod alone would also take hexadecimal, "inf" and "nan"; these letters rule them out, while
  // an exponent such as 1e3 still passes.
  if (t.empty() || t.find_first_of("xXnNiIpP") != std::string::npos) return unexpected(std::string("not a number"));
  char* end = nullptr;
  double value = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size() || !std::isfinite(value) || value < 0) return unexpected(std::string("not a number"));
  double ms = std::round(value * 1000.0);  // half away from zero
  // The limit as a double is 2^64, so anything reaching it is clamped here; casting it to 64 bits
  // would be undefined.
  if (ms >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(ms);
}

}  // namespace

Result<RangeText, std::string> parse_range_text(std::string_view text) {
  std::size_t sep = std::string_view::npos;
  // Starting at 1 keeps a leading minus with the number, where it is refused as negative, and
  // makes text[i - 1] valid. A minus after e belongs to an exponent: "1e-3-2" splits into 1e-3 and
  // 2.
  for (std::size_t i = 1; i < text.size(); ++i)
    if (text[i] == '-' && text[i - 1] != 'e' && text[i - 1] != 'E') {
      sep = i;
      break;
    }
  auto start = seconds_to_ms(text.substr(0, sep));
  if (!start) return unexpected(std::string(text));
  RangeText range{*start, std::nullopt};
  // The npos test must come first, since npos + 1 wraps to 0 and would read the whole text as the
  // end. "12.5" and "12.5-" both leave end_ms unset.
  if (sep != std::string_view::npos && !trim(text.substr(sep + 1)).empty()) {
    auto end = seconds_to_ms(text.substr(sep + 1));
    if (!end) return unexpected(std::string(text));
    range.end_ms = *end;
  }
  return range;
}

std::string seconds_text(std::uint64_t ms) {
  std::string whole = std::to_string(ms / 1000);
  if (ms % 1000 == 0) return whole;
  char frac[16];
  // Padding to three digits keeps the place value: 12050 ms gives "050", trimmed to "05", hence
  // "12.05". The remainder is not zero here, so the trimming stops at a digit.
  std::snprintf(frac, sizeof frac, "%03u", static_cast<unsigned>(ms % 1000));
  std::string f(frac);
  while (f.back() == '0') f.pop_back();
  return whole + "." + f;
}

std::string old_form_note(std::string_view old_form, std::string_view new_form) {
  return "note: " + std::string(old_form) + " is an old form that will be removed in a later release; use: " + std::string(new_form);
}

Result<std::optional<LaunchTranslation>, std::string> translate_launch_options(const std::vector<std::string>& args) {
  if (args.empty()) return std::optional<LaunchTranslation>();
  const std::string& first = args[0];
  if (first != "--show-in-library" && first != "--find-similar" && first != "--probe-audio")
    return std::optional<LaunchTranslation>();
  // A second argument starting with "--" counts as an option, so the file is reported as lacking.
  if (args.size() < 2 || args[1].rfind("--", 0) == 0) return unexpected(first + " requires " + first + " <file>");
  const std::string& file = args[1];
  LaunchTranslation t;
  if (first != "--find-similar") {
    if (args.size() > 2) return unexpected(first + " takes no other option, got: " + args[2]);
    const bool show = first == "--show-in-library";
    t.args = {show ? "show" : "probe", show ? "sound" : "files", file};
    t.note = old_form_note(first, show ? "orvane show sound <file>" : "orvane probe files <file>");
    return std::optional<LaunchTranslation>(t);
  }
  t.args = {"show", "similar", file};
  bool deletes = false;
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--range" && i + 1 < args.size()) {
      auto range = parse_range_text(args[i + 1]);
      if (!range) return unexpected("--range expects <start>-<end> in seconds (e.g. 12.5-14.0 or 12.5-), got: " + args[i + 1]);
      // Steps over the range's value, so that the loop does not take it for an option.
      ++i;
      t.args.push_back("--range");
      t.args.push_back(seconds_text(range->start_ms) + "-" + (range->end_ms ? seconds_text(*range->end_ms) : ""));
    } else if (args[i] == "--delete-source-after-scratch-add") {
      t.args.push_back("--delete-source");
      deletes = true;
    } else if (args[i] == "--delete-source-dir-if-empty") {
      t.args.push_back("--delete-source-dir");
    } else {
      return unexpected("unknown option for --find-similar: " + args[i]);
    }
  }
  t.note = old_form_note(deletes ? "--find-similar ... --delete-source-after-scratch-add" : "--find-similar",
                         "orvane show similar <file> [--range <start>-<end>] [--delete-source] [--delete-source-dir]");
  return std::optional<LaunchTranslation>(t);
}

}  // namespace orvane::cli
