#pragma once
// Taking every tag off sounds, and throwing the whole tag tree away: the
// window's "clear tags" and "clear all tags", which no other face offers, so
// they journal nothing. One transaction per library, so one failing library
// leaves the others written; then the live index in place, then the caller's
// announcer. The caller holds the index's rebuild lock.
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

struct TagTreeClearingFailure {
  std::string reason;
  // The libraries (in id order) whose links were already gone when it failed;
  // the live index no longer shows their links either, and the announcer was told.
  std::vector<std::uint32_t> cleared_libraries;
};

// Every link of every registered library (library by library, in id order),
// then every tag, then the live index's tags. The first library that fails
// ends the work: the libraries before it stay cleared (their links also
// leave the live index, and the change is told), it and the later ones and
// the tag tree stay as they were, so a second call finishes the work. Links
// go first: a failure never leaves a link to a tag that is gone.
[[nodiscard]] Result<void, TagTreeClearingFailure> clear_tag_tree(infra::database::Db& db,
                                                                 search_index::SearchIndexState& index,
                                                                 ChangeAnnouncer* announcer);

}  // namespace orvane::domain::mutation
