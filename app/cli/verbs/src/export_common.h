#pragma once
// What the export verbs' loops share: the source opened for reading, the
// error object of one item, the totals and the partial error of the end frame.
#include <cstdint>
#include <string>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli/request.h"
#include "domain_export/file_handle.h"

namespace orvane::cli_verbs::detail {

// The source opened for reading, with its size.
struct OpenSource {
  domain::export_files::FileHandle file;
  std::uint64_t size = 0;
};
// notFound "the file is not on disk", else unreadable with the system's text.
Result<OpenSource, cli::CmdError> open_export_source(const std::string& path);

// {code, message, hint when there is one}.
cli::SortedJson item_error_json(const cli::CmdError& error);

struct ExportTotals {
  std::uint64_t written = 0, renamed = 0, failed = 0, bytes = 0;
  cli::SortedJson json() const;
};
// partial "{failed} of {all} files could not be written", or, when cancelled,
// "cancelled after {written} files were written".
cli::CmdError partial_export_error(const ExportTotals& totals, bool cancelled);

// The first value of a flag; empty when absent or given without a value.
std::string first_flag_value(const cli::FlagMap& flags, const char* name);

}  // namespace orvane::cli_verbs::detail
