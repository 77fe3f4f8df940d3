#pragma once
// Attaching or detaching tags on sounds: the one path behind the window's
// command (which journals nothing), the command line's sound updates, the
// assistant's tag tools and the steps of its batches. It predicts the
// change, journals it (as a change of its own or as one numbered step of the
// caller's open change), writes library by library, patches the live index
// and takes its writes back when the patch fails. The caller holds the
// index's rebuild lock; the change is told to the caller's announcer, if it
// gives one, once it is done.
#include <cstdint>
#include <vector>

#include "base/result.h"
#include "domain_mutation/change_announcer.h"
#include "domain_mutation/change_journal.h"
#include "domain_mutation/mut_error.h"
#include "domain_mutation/op_record.h"
#include "domain_mutation/sound_changes.h"
#include "search_index/state.h"

namespace orvane::domain::mutation {

struct TagChangeRequest {
  std::vector<SoundTarget> targets;
  std::vector<std::uint32_t> tags;
  TagLineage lineage;  // attach: the relatives each tag takes off
  bool attach = false;
  // Told that the tags changed, once the change succeeded (an own change
  // that changes nothing tells nothing).
  ChangeAnnouncer* announcer = nullptr;
};

struct TagChangeOutcome {
  std::vector<TagChange> changes;  // what changed a row, with the tags' uuids
  std::vector<LibraryFailure> failures;
  std::vector<SoundTarget> written;  // the sounds of the libraries written that have a row, each once
  bool undo_step_made = false;  // ChangeJournal::OwnChange
  OpRecord record() const { return TagChanges{changes}; }
};

// Errors: Internal "tag apply failed", "tag apply failed (no library could be
// updated)" (an own change), "undo journal write failed", "tag index update
// failed", "undo-journal-write-failed (the mutation was rolled back)";
// `partial` when the change could not be taken back (the journal keeps it).
// A step leaves a library whose change cannot be predicted unwritten and
// counts it as failed; an own change refuses the whole call.
[[nodiscard]] Result<TagChangeOutcome, SoundOpFailure> change_tags(Db& db, search_index::SearchIndexState& index,
                                                                   const TagChangeRequest& request,
                                                                   const Journalling& journalling);

}  // namespace orvane::domain::mutation
