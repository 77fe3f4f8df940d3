#pragma once
// get tags: the tag tree from the loaded index with how many sounds each tag
// covers (itself or any tag below it, each sound once), parents before
// children, or nested.
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "search_index/state.h"

namespace orvane::cli_verbs {

// Records {"files","id","name","parent","path"} (and "children" when nested);
// sounds of `deleting` libraries count nowhere. Errors: internal "could not
// read the tags: …". Holds the index's rebuild guard shared while it reads.
Result<std::vector<cli::SortedJson>, cli::CmdError> tag_listing(search_index::SearchIndexState& index,
                                                                const std::vector<std::uint32_t>& deleting, bool nested);

}  // namespace orvane::cli_verbs
