#pragma once
// The old launch options (--show-in-library, --find-similar with --range and
// the delete-source switches, --probe-audio) turned into the words of the
// equivalent command-line request, or into an argument error.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvane::domain::library {

struct StartupCommand {
  std::vector<std::string> words;
  std::string note;  // "note: {} is an old form ...; use: {}"
  // The old spelling of each option the words name anew, by the new name
  // ("delete-source" -> "--delete-source-after-scratch-add").
  std::map<std::string, std::string> typed;
};

enum class StartupOptionErrorKind {
  MissingValue,
  BothModes,
  UnexpectedArgument,
  BadRange,
  RangeWithoutFile,
  ScratchAddWithoutFindSimilar,
  ScratchAddWithRange,
  DirIfEmptyWithoutScratchAdd,
  ProbeWithOther,
};

struct StartupOptionError {
  StartupOptionErrorKind kind;
  std::string value;  // the option or argument the message names
};

struct NotLaunchOptions {};

using StartupOptions = std::variant<NotLaunchOptions, StartupCommand, StartupOptionError>;

// `args` without the program name; relative files are made absolute against
// `cwd` and normalised lexically.
StartupOptions parse_startup_options(const std::vector<std::string>& args, const std::filesystem::path& cwd);

// The error's message.
std::string fmt_startup_option(const StartupOptionError& error);

// The old launch spelling of a command-line option ("delete-source" ->
// "--delete-source-after-scratch-add"), when it has one.
std::optional<std::string_view> old_launch_spelling(std::string_view option);

// "<start>-<end>" or "<start>-" in seconds, each bound in whole milliseconds
// (rounded half away from zero); none when it does not parse.
struct RangeMs {
  std::int64_t start_ms = 0;
  std::optional<std::int64_t> end_ms;
};
std::optional<RangeMs> parse_range_seconds(std::string_view value);

// Milliseconds as seconds: "14" for 14000, "12.5" for 12500.
std::string format_ms_as_seconds(std::int64_t ms);

}  // namespace orvane::domain::library
