#pragma once
// export files: the selected sounds' audio files copied unchanged into one
// folder outside the libraries and the data folder. Copies are flat under
// their own names; a taken name gets " (2)", " (3)" ...; nothing is ever
// replaced and a failed copy leaves no temporary behind. One item per sound,
// then the totals. --dry-run plans the same names and writes nothing. With
// --range or another --speed the files are written as clips (export_clips.h).
#include "base/result.h"
#include "cli/clip_options.h"
#include "cli/cmd_error.h"
#include "cli/request.h"
#include "cli_queries/search_sounds.h"

namespace orvane::cli_verbs {

using cli::parse_range_option;
using cli::parse_speed_option;
using cli::RangeSpec;

Result<void, cli::CmdError> export_files_command(const cli::queries::QueryEnvironment& environment,
                                                 const cli::CmdRequest& request, cli::queries::QueryReply& reply);

}  // namespace orvane::cli_verbs
