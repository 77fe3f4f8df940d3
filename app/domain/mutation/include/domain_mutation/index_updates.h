#pragma once
// Keeps the live search index in step with a journalled change without a
// rebuild: tag attachments and ratings are edited in place, in either
// direction, so the same records serve the change, its undo and redo and the
// compensations.
#include <string>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "domain_mutation/mut_error.h"
#include "domain_mutation/op_record.h"
#include "domain_mutation/sound_changes.h"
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

// Sets `rating` at the rows a caller resolved under the rebuild lock for the
// sounds just written (`rows[i]` for `sounds[i]`); a row that no longer holds
// its sound is passed over. Errors: the lock's text.
[[nodiscard]] Result<void, std::string> patch_written_ratings(search_index::SearchIndexState& index,
                                                              const std::vector<std::uint32_t>& rows,
                                                              const std::vector<SoundTarget>& sounds,
                                                              std::uint8_t rating);

// Reloads every tag definition (names, parents, colours, order) after the tag
// tree changed. The new definitions are read in full before the index is
// touched, so a failed read leaves the old ones in place. Attachments stay.
// Errors: the read's display text or the lock's text.
[[nodiscard]] Result<void, std::string> refresh_index_tag_definitions(infra::database::Db& db,
                                                                      search_index::SearchIndexState& index);

// Records a library's new display name and re-sorts the two orders by
// library name. Errors: the lock's text.
[[nodiscard]] Result<void, std::string> set_library_name_in_index(search_index::SearchIndexState& index,
                                                                  std::uint32_t library_id, const std::string& name);

}  // namespace orvane::domain::mutation
