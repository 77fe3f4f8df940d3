#pragma once
// Putting the children of one parent of the "tag", "library" or "collection"
// tree into natural name order ("take2" before "take10"); each child table
// is numbered on its own: the one sort behind the window's sort commands, the
// command line's sort changes and the assistant's sort ops. Children already
// in order change nothing. The window names the parent by id and journals
// nothing; a tree change names it by uuid and journals one numbered step (a
// child that never had a uuid, an old tag, is given one first so its record
// can name it), and its runner brings the index along once the whole change
// is in. Unjournalled, the live tag index follows here and the announcer is
// told; a parent that is gone has nothing to sort, which is no failure there
// (the announcer is told all the same).
#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "database/db.h"
#include "domain_mutation/change_announcer.h"
#include "domain_mutation/change_journal.h"
#include "domain_mutation/mut_error.h"
#include "domain_mutation/op_record.h"
#include "search_index/state.h"

namespace orvane::domain::mutation {

struct ChildrenSortRequest {
  std::string tree;  // "tag", "library", "collection"
  // The parent (none of both: the roots).
  std::optional<std::int64_t> parent_id;
  std::optional<std::string> parent_uuid;
  bool descending = false;  // the exact reverse of the ascending order, equal names included
  ChangeAnnouncer* announcer = nullptr;  // unjournalled only: told once the order is written
};

struct ChildrenSortOutcome {
  std::optional<OpRecord> record;  // a step's record (an empty one when already in order)
  bool changed = false;
};

enum class ChildrenSortStage {
  Journal,  // the journal could not be written
  Write,    // the catalogue could not be read or written
  Gone,     // a step's parent no longer exists: nothing written
  Index,    // the live index could not follow: the old order was put back
};

struct ChildrenSortFailure {
  ChildrenSortStage stage = ChildrenSortStage::Write;
  std::string reason;
  bool partial = false;  // a step's order stays and could not be taken back
};

// Unjournalled or one step of a tree change (a change of its own is made as
// a tree change of one step). `index` may be null for a step and outside the
// tag tree.
[[nodiscard]] Result<ChildrenSortOutcome, ChildrenSortFailure> sort_children(
    Db& db, search_index::SearchIndexState* index, const ChildrenSortRequest& request,
    const Journalling& journalling);

}  // namespace orvane::domain::mutation
