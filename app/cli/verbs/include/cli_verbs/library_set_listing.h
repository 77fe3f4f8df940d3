#pragma once
// get library-sets: every library set with its member libraries' uuids and
// whether it is the one active in the window.
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "database/db.h"

namespace orvane::cli_verbs {

// Records {"active","id","libraries","name","position","uuid"} by sort order,
// then id. Errors: internal "could not read {}: …" naming what failed. Blocks.
Result<std::vector<cli::SortedJson>, cli::CmdError> library_set_listing(infra::database::Db& db);

}  // namespace orvane::cli_verbs
