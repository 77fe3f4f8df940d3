#pragma once
// export files: the selected sounds' audio files copied unchanged into one
// folder outside the libraries and the data folder. Copies are flat under
// their own names; a taken name gets " (2)", " (3)" ...; nothing is ever
// replaced and a failed copy leaves no temporary behind. One item per sound,
// then the totals. --dry-run plans the same names and writes nothing. With
// --range or another --speed the files are written as clips (export_clips.h).
#include <optional>
#include <string_view>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli/request.h"
#include "cli_queries/search_sounds.h"

namespace orvane::cli_verbs {

// --range / --speed as written: copy mode when neither changes the audio.
struct RangeSpec {
  double start_s = 0;
  std::optional<double> end_s;
  double speed = 1.0;
  bool copy() const;
};

// "<start>-<end>" in seconds (the end may be left out); badArgs "--range {}: {}".
Result<RangeSpec, cli::CmdError> parse_range_option(std::string_view text);
// 0.25 to 4.0 in steps of 0.01; badArgs "--speed {}: {}".
Result<double, cli::CmdError> parse_speed_option(std::string_view text);

Result<void, cli::CmdError> export_files_command(const cli::queries::QueryEnvironment& environment,
                                                 const cli::CmdRequest& request, cli::queries::QueryReply& reply);

}  // namespace orvane::cli_verbs
