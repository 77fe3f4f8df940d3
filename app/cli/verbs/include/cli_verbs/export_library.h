#pragma once
// export library: whole libraries written as .ovlib bundles (the catalogue,
// waveforms and analysis, never the audio files) into one folder outside the
// libraries and the data folder, one bundle per library, one at a time. Names
// are "<safe name>_<yyyy-mm-dd-hhmmss>.ovlib" with one local-time stamp for
// the whole command; a taken name gets " (1)", " (2)" ... and nothing is
// overwritten. A library that fails (busy, removed, refused) is its own
// failed item and the others go on. The reader going away stops the bundle
// being written, which leaves no file; bundles already written stay.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli/request.h"
#include "cli_queries/search_sounds.h"
#include "database/db.h"
#include "scan/scan_coordinator.h"

namespace orvane::cli_verbs {

// The program's side of export library, read anew for every command.
struct LibraryExportEnvironment {
  std::shared_ptr<infra::database::Db> db;                        // none: still starting
  std::shared_ptr<infra::scan::ScanCoordinator> coordinator;      // none: still starting
  std::function<void()> signal_analysis;                          // wakes the analysis after a bundle; may be empty
  std::function<std::vector<std::filesystem::path>()> data_folders;  // empty: the program's data folders
  std::function<std::string()> stamp;  // "yyyy-mm-dd-hhmmss"; empty: local time now
};

Result<void, cli::CmdError> export_library_command(const LibraryExportEnvironment& environment, const cli::CmdRequest& request,
                                                   cli::queries::QueryReply& reply);

// Whether a scan or an export holds the library now; the clearing flag is not looked at.
bool is_library_claimed(infra::scan::ScanCoordinator& coordinator, std::uint32_t library_id);

// "yyyy-mm-dd-hhmmss" of `unix_seconds` shifted by the local offset at that
// moment (UTC, with a warning log, when the offset cannot be read).
std::string local_export_stamp(std::int64_t unix_seconds);

}  // namespace orvane::cli_verbs
