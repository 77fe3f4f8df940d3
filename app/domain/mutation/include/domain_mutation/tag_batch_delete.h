#pragma once
// The window's deletion of several tags at once: all of them in one core
// transaction, so a failure on any leaves every tag where it was, then their
// attachments cleaned and the live index brought along once. Each tag's
// children move up as in a single deletion. Not journalled.
#include <cstdint>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "domain_mutation/node_delete.h"
#include "search_index/state.h"

namespace orvane::domain::mutation {

// Ids that name no tag (and repeats) are passed over. Returns the children
// that took a numbered name, leaving out children that were deleted too.
// Failures: Write (nothing deleted), Index (the live index could not follow;
// the tags were put back).
[[nodiscard]] Result<std::vector<NumberedChild>, NodeDeleteFailure> delete_tags_together(
    Db& db, search_index::SearchIndexState& index, std::vector<std::uint32_t> ids);

}  // namespace orvane::domain::mutation
