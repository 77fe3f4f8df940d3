#pragma once
// Keeps the live search index in step with a journalled change without a
// rebuild: tag attachments and ratings are edited in place, in either
// direction, so the same records serve the change, its undo and redo and the
// compensations.
#include <string>
#include <vector>

#include "base/result.h"
#include "domain_mutation/mut_error.h"
#include "domain_mutation/op_record.h"
#include "search_index/state.h"

namespace orvane::domain::mutation {

// `reverse` false applies each change as recorded, true its inverse. Files
// without a row in the index are passed over. Errors: Internal "tag index
// update failed" (a poisoned guard or part; nothing changed).
[[nodiscard]] Result<void, MutError> apply_tag_changes_to_index(search_index::SearchIndexState& index,
                                                                const std::vector<TagChange>& changes,
                                                                bool reverse);

// Sets each file's rating to `new_rating` (`old_rating` when reversing); the
// first change of a file decides. Errors: the lock's text.
[[nodiscard]] Result<void, std::string> apply_rating_changes_to_index(search_index::SearchIndexState& index,
                                                                      const std::vector<RatingChange>& changes,
                                                                      bool reverse);

}  // namespace orvane::domain::mutation
