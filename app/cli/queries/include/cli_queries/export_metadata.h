#pragma once
// export metadata: the chosen fields of every matched sound written to one new
// file (json, ndjson, tsv or csv) in a folder outside the libraries and the
// data folder; never replaces a file. --dry-run names the file it would write.
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli/request.h"
#include "cli_queries/search_sounds.h"

namespace orvane::cli::queries {

enum class MetadataFormat { Json, Ndjson, Tsv, Csv };

// The bytes of one export: items already projected to `fields`. `replaced`
// tells that Shift_JIS had to write '?' for a character it lacks.
std::string metadata_file_bytes(MetadataFormat format, const std::string& encoding, const std::vector<std::string>& fields,
                                const std::vector<SortedJson>& items, bool& replaced);

Result<void, CmdError> export_metadata_command(const QueryEnvironment& environment, const CmdRequest& request,
                                               QueryReply& reply);

}  // namespace orvane::cli::queries
