#pragma once
// The registered sounds a file on disk is, for the verbs that hand a file to
// the window: the same lookup as a path named in a query.
#include <string>

#include "base/result.h"
#include "cli_queries/result_tokens.h"
#include "database/db.h"

namespace orvane::cli::queries {

// Sorted and without duplicates: the files at its place under a library root
// (exactly, else ignoring case), else the files with its name (ignoring case),
// size and modification time in any library; empty when none. Error: why the
// catalogue could not be read, a library's catalogue included.
Result<SoundKeys, std::string> match_registered_file(infra::database::Db& db,
                                                     const std::string& path);

}  // namespace orvane::cli::queries
