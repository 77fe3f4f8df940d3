#pragma once
// What the export verbs share about their destination: --dest read, a refused
// folder or a failed write turned into the command line's error with a hint
// that says what to do. The guard itself is domain_export's.
#include <string>
#include <system_error>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli/request.h"
#include "domain_export/export_guard.h"

namespace orvane::cli::queries {

// --dest's first value; badArgs when missing or blank. `command` names the
// verb in the message ("export files").
Result<std::string, CmdError> parse_dest_option(const FlagMap& flags, std::string_view command);
// The guard's verdict, then the folder must exist (FolderMissing otherwise).
Result<void, domain::export_files::DestinationError> check_dest_folder(const domain::export_files::ExportGuard& guard,
                                                                       const std::filesystem::path& folder);
// The refusal in the command line's words: "<path> is inside the library
// "Foley"", "not an existing folder: <path>", ...
std::string dest_rejection_text(const domain::export_files::DestinationError& error);
// destRejected "cannot write to this folder: {}" with a hint per refusal.
CmdError export_dest_error(const domain::export_files::DestinationError& error);
// A whole file that could not be written: destRejected when the folder does
// not allow writing, internal otherwise (a full drive has its own hint).
CmdError export_write_error(const std::error_code& io);
// The same for one item of a list: its code is destRejected or writeFailed.
CmdError item_write_error(const std::error_code& io);
// A refusal met while one item was written: a refused folder as
// export_dest_error, a failed write as item_write_error, a name that was
// taken meanwhile as writeFailed.
CmdError item_dest_error(const domain::export_files::DestinationError& error);

}  // namespace orvane::cli::queries
