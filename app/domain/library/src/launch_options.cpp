// Translating the old launch options into command-line words.
#include "domain_library/launch_options.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace orvane::domain::library {
namespace {

// The long options these launch words are matched against. The views are compared whole, so
// --range=1-2 is not recognised; a value has to be the next argument.
constexpr std::string_view kProbe = "--probe-audio";
constexpr std::string_view kShow = "--show-in-library";
constexpr std::string_view kSimilar = "--find-similar";
constexpr std::string_view kRange = "--range";
constexpr std::string_view kScratchAdd = "--delete-source-after-scratch-add";
constexpr std::string_view kDirIfEmpty = "--delete-source-dir-if-empty";

bool recognised(std::string_view a) {
  return a == kProbe || a == kShow || a == kSimilar || a == kRange || a == kScratchAdd || a == kDirIfEmpty;
}
// A lone "-" counts as dashed, an empty string does not. This test also decides whether the next
// argument can be a value, so a file named -a.wav has to be given as ./-a.wav.
bool dashed(std::string_view a) { return !a.empty() && a[0] == '-'; }

StartupOptionError error(StartupOptionErrorKind kind, std::string_view value = {}) {
  return {kind, std::string(value)};
}

// Works on the text alone: links are not followed and the file need not exist. With cwd /music,
// kicks/../a.wav becomes /music/a.wav.
std::string absolute_text(const std::string& file, const std::filesystem::path& cwd) {
  std::filesystem::path p(file);
  if (p.is_relative()) p = cwd / p;
  return p.lexically_normal().string();
}

// strtod skips leading space but stops at trailing space, which the end check in seconds_to_ms
// would then refuse; trimming both sides lets "12.5 " through.
std::string trim(std::string_view s) {
  const char* space = " \t\r\n\f\v";
  auto first = s.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return std::string(s.substr(first, s.find_last_not_of(space) - first + 1));
}

// A finite number of seconds, at least 0, in milliseconds.
std::optional<std::int64_t> seconds_to_ms(std::string_view text) {
  const std::string t = trim(text);
  if (t.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  // The end check refuses trailing text such as "12s", and isfinite refuses the "inf" and "nan"
  // that strtod accepts.
  if (end != t.c_str() + t.size() || !std::isfinite(v) || v < 0) return std::nullopt;
  // llround of a value past the range gives no usable number: hold at the top.
  const double ms = v * 1000.0;
  // The literal rounds up to 2^63 as a double, so any value that passes this test fits in 64 bits
  // after rounding.
  if (ms >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(std::llround(ms));
}

std::string note(std::string_view old_form, std::string_view replacement) {
  return "note: " + std::string(old_form) + " is an old form that will be removed in a later release; use: " +
         std::string(replacement);
}

// Walks the whole list before the other options are parsed, so a probe mixed with anything known
// or bare gives ProbeWithOther first: "--probe-audio a.wav --range" names --range as the extra
// argument instead of reporting its missing value. Without --probe-audio the answer is
// NotLaunchOptions and the caller goes on.
StartupOptions probe_pass(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
  std::optional<std::string> file, other;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == kProbe) {
      if (i + 1 >= args.size() || dashed(args[i + 1])) return error(StartupOptionErrorKind::MissingValue, kProbe);
      // Steps over the value so that it is not taken for a bare argument; if the option is
      // repeated, the last file stands.
      file = args[++i];
    } else if ((recognised(a) || !dashed(a)) && !other) {
      // The first extra argument is kept for the message; unknown dashed options are passed over.
      other = a;
    }
  }
  if (!file) return NotLaunchOptions{};
  if (other) return error(StartupOptionErrorKind::ProbeWithOther, *other);
  return StartupCommand{{"probe", "files", absolute_text(*file, cwd)}, note(kProbe, "orvane probe files <file>"), {}};
}

}  // namespace

// Splits at the first '-' that is neither the first character nor part of an exponent. "12.5-14.0"
// gives 12500 and 14000, "12.5-" and "12.5" give 12500 with no end, and "1e-3-2" splits at its
// second dash into 1 and 2000.
std::optional<RangeMs> parse_range_seconds(std::string_view value) {
  std::size_t split = std::string_view::npos;
  // Starting at 1 leaves a leading minus in the number, where seconds_to_ms refuses it as
  // negative.
  for (std::size_t i = 1; i < value.size(); ++i) {
    if (value[i] == '-' && value[i - 1] != 'e' && value[i - 1] != 'E') {
      split = i;
      break;
    }
  }
  auto start = seconds_to_ms(value.substr(0, split));
  if (!start) return std::nullopt;
  RangeMs out{*start, std::nullopt};
  if (split == std::string_view::npos) return out;
  std::string end_text = trim(value.substr(split + 1));
  if (end_text.empty()) return out;
  auto end = seconds_to_ms(end_text);
  if (!end) return std::nullopt;
  out.end_ms = *end;
  return out;
}

// Expects ms of at least 0, which is what parse_range_seconds yields. 12500 gives "12.5", 12000
// gives "12".
std::string format_ms_as_seconds(std::int64_t ms) {
  std::string out = std::to_string(ms / 1000);
  std::int64_t fraction = ms % 1000;
  if (fraction == 0) return out;
  // Adding 1000 keeps the leading zeros: 50 becomes "1050", then "050", then "05", so 12050 reads
  // "12.05". The fraction is not 0 here, so the loop below stops at a digit.
  std::string digits = std::to_string(1000 + fraction).substr(1);
  while (digits.back() == '0') digits.pop_back();
  return out + "." + digits;
}

// Gives NotLaunchOptions when the arguments are not in the old form, an error when they are but do
// not fit together, or the words of the new command with a note. The first argument has to be
// dashed, so a line starting with a command word is left alone.
StartupOptions parse_startup_options(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
  if (args.empty() || !dashed(args[0])) return NotLaunchOptions{};
  bool stopped = false;
  // A list made up of unknown dashed options alone is left to others. One known option or bare
  // word is enough to go on.
  for (const auto& a : args) {
    if (a.empty() || recognised(a) || !dashed(a)) {
      stopped = true;
      break;
    }
  }
  if (!stopped) return NotLaunchOptions{};

  if (auto probe = probe_pass(args, cwd); !std::holds_alternative<NotLaunchOptions>(probe)) return probe;

  std::optional<std::string> file;
  std::string_view mode;
  std::optional<RangeMs> range;
  bool scratch_add = false, dir_if_empty = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == kShow || a == kSimilar) {
      if (i + 1 >= args.size() || dashed(args[i + 1])) return error(StartupOptionErrorKind::MissingValue, a);
      // The same mode given twice is accepted and the later file replaces the earlier one; the two
      // different modes together are refused.
      if (file && mode != a) return error(StartupOptionErrorKind::BothModes);
      mode = a == kShow ? kShow : kSimilar;
      file = args[++i];
    } else if (a == kRange) {
      // A value starting with '-' is reported as missing, not as a bad range.
      if (i + 1 >= args.size() || dashed(args[i + 1])) return error(StartupOptionErrorKind::MissingValue, kRange);
      range = parse_range_seconds(args[i + 1]);
      if (!range) return error(StartupOptionErrorKind::BadRange, args[i + 1]);
      ++i;
    } else if (a == kScratchAdd) {
      scratch_add = true;
    } else if (a == kDirIfEmpty) {
      dir_if_empty = true;
    } else if (!dashed(a)) {
      return error(StartupOptionErrorKind::UnexpectedArgument, a);
    }
  }
  // With no file, one error is chosen in this order: the range, then the scratch option, then the
  // folder option.
  if (!file) {
    if (range) return error(StartupOptionErrorKind::RangeWithoutFile);
    if (scratch_add) return error(StartupOptionErrorKind::ScratchAddWithoutFindSimilar);
    if (dir_if_empty) return error(StartupOptionErrorKind::DirIfEmptyWithoutScratchAdd);
    return NotLaunchOptions{};
  }
  if (dir_if_empty && !scratch_add) return error(StartupOptionErrorKind::DirIfEmptyWithoutScratchAdd);
  if (scratch_add && mode == kShow) return error(StartupOptionErrorKind::ScratchAddWithoutFindSimilar);
  if (scratch_add && range) return error(StartupOptionErrorKind::ScratchAddWithRange);

  const std::string path = absolute_text(*file, cwd);
  if (mode == kShow) return StartupCommand{{"show", "sound", path}, note(kShow, "orvane show sound <file>"), {}};
  StartupCommand out{{"show", "similar", path}, {}, {}};
  if (range) {
    // The range is written afresh from milliseconds, so "12.5-14.0" comes out as "12.5-14"; an
    // open end keeps its dash, as in "12.5-".
    out.words.push_back("--range");
    out.words.push_back(format_ms_as_seconds(range->start_ms) + "-" +
                        (range->end_ms ? format_ms_as_seconds(*range->end_ms) : ""));
  }
  if (scratch_add) {
    out.words.push_back("--delete-source");
    // Keyed by the new option name without dashes, with the spelling the user typed as the value.
    // The pairs have to agree with old_launch_spelling.
    out.typed["delete-source"] = std::string(kScratchAdd);
  }
  if (dir_if_empty) {
    out.words.push_back("--delete-source-dir");
    out.typed["delete-source-dir"] = std::string(kDirIfEmpty);
  }
  out.note = note(scratch_add ? "--find-similar ... --delete-source-after-scratch-add" : "--find-similar",
                  "orvane show similar <file> [--range <start>-<end>] [--delete-source] [--delete-source-dir]");
  return out;
}

std::optional<std::string_view> old_launch_spelling(std::string_view option) {
  if (option == "delete-source") return kScratchAdd;
  if (option == "delete-source-dir") return kDirIfEmpty;
  return std::nullopt;
}

std::string fmt_startup_option(const StartupOptionError& e) {
  using K = StartupOptionErrorKind;
  switch (e.kind) {
    case K::MissingValue:
      // --range is the one option here whose value is not a file, so it needs its own wording.
      if (e.value == kRange) return "--range requires <start>-<end> in seconds";
      return e.value + " requires a file path";
    case K::BothModes: return "--show-in-library and --find-similar cannot be used together";
    case K::UnexpectedArgument: return "unexpected argument: " + e.value;
    case K::BadRange: return "--range expects <start>-<end> in seconds (e.g. 12.5-14.0 or 12.5-), got: " + e.value;
    case K::RangeWithoutFile: return "--range requires --find-similar <file>";
    case K::ScratchAddWithoutFindSimilar: return "--delete-source-after-scratch-add requires --find-similar <file>";
    case K::ScratchAddWithRange: return "--delete-source-after-scratch-add cannot be used together with --range";
    case K::DirIfEmptyWithoutScratchAdd: return "--delete-source-dir-if-empty requires --delete-source-after-scratch-add";
    case K::ProbeWithOther: return "--probe-audio <file> takes no other argument, got: " + e.value;
  }
  // Reached only by a kind outside the listed ones.
  return {};
}

}  // namespace orvane::domain::library
