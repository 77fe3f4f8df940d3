#pragma once
// Taking every tag off sounds: the window's "clear tags", which no other face
// offers, so it journals nothing. One transaction per library, so one failing
// library leaves the others written; then the live index in place, then the
// caller's announcer. The caller holds the index's rebuild lock.
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "domain_mutation/change_announcer.h"
#include "domain_mutation/sound_changes.h"
#include "search_index/state.h"

namespace orvane::domain::mutation {

struct TagClearingOutcome {
  std::vector<SoundTarget> written;  // the sounds that have a row, each once
  std::vector<LibraryFailure> failures;
  std::uint32_t index_rows = 0;  // rows of the live index whose tags were all taken off
};

// Errors: the database error of reading the libraries (then nothing was
// written); the live index's lock errors (the catalogue is written, nothing
// is announced).
[[nodiscard]] Result<TagClearingOutcome, std::string> clear_sound_tags(infra::database::Db& db,
                                                                       search_index::SearchIndexState& index,
                                                                       const std::vector<SoundTarget>& targets,
                                                                       ChangeAnnouncer* announcer);

}  // namespace orvane::domain::mutation
