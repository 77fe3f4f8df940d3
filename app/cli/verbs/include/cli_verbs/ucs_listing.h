#pragma once
// get ucs: the UCS categories of the built-in catalogue, each with its
// subcategories and how many sounds of all libraries are filed under each.
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "database/db.h"
#include "database/ucs_catalog.h"

namespace orvane::cli_verbs {

// One record {"category","files","subcategories":[{"files","name"}]} per
// category, categories in the order of their first entry and subcategories in
// catalogue order; every category is listed, also with no sounds. A sound
// counts for a subcategory when its stored value, trimmed and with case
// ignored, is "<category> - <subcategory>". A library that cannot be read
// counts nowhere. Errors: internal "could not read the UCS holdings: …".
// Blocks.
Result<std::vector<cli::SortedJson>, cli::CmdError> ucs_listing(infra::database::Db& db,
                                                                const infra::database::UcsCatalog& catalog);

}  // namespace orvane::cli_verbs
