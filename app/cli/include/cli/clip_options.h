#pragma once
// The options of export files that make it write clips, --range and --speed,
// read once for the program, which writes the clips, and for the client,
// which says what Ctrl+C will do to them.
#include <optional>
#include <string_view>

#include "base/result.h"
#include "cli/cmd_error.h"

namespace orvane::cli {

// --range / --speed as written: copy mode when neither changes the audio.
struct RangeSpec {
  double start_s = 0;
  std::optional<double> end_s;
  double speed = 1.0;
  bool copy() const;
};

// "<start>-<end>" in seconds (the end may be left out); badArgs "--range {}: {}".
Result<RangeSpec, CmdError> parse_range_option(std::string_view text);
// 0.25 to 4.0 in steps of 0.01; badArgs "--speed {}: {}".
Result<double, CmdError> parse_speed_option(std::string_view text);

}  // namespace orvane::cli
