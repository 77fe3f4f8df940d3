#pragma once
// Creating one node of the user's trees (a tag, an organizing folder, a
// collection folder, a collection or a smart collection): the one writer
// behind the window's create commands, the command line's tree changes, the
// assistant's create tools and their batches. The caller checks the name by
// its own rules and words its own refusals; this puts the node last under its
// parent, journals it as the caller asks, brings a tag into the live index and
// removes the node again when that fails. The window journals nothing, a
// single change journals one of its own, a tree change journals one numbered
// step and brings the index along itself once the whole change is in. The
// caller announces the change afterwards.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "domain_mutation/change_journal.h"
#include "domain_mutation/mut_error.h"
#include "domain_mutation/op_record.h"
#include "search_index/state.h"

namespace orvane::domain::mutation {

struct NodeCreateRequest {
  std::string kind;  // "tag", "organizing_folder", "collection_folder", "collection"
  std::string uuid;  // the caller's: a journalled record and its redo name the node by it
  std::string name;
  // The parent, by whichever the caller holds (none of both: top level); the
  // other is read from the catalogue.
  std::optional<std::int64_t> parent_id;
  std::optional<std::string> parent_uuid;
  std::optional<std::string> query;  // a collection with a rule is a smart collection
  // A plain collection's first members (library id, file id), written with
  // its row; only where nothing is journalled (the window's "new collection
  // from these sounds").
  std::vector<std::pair<std::uint32_t, std::int64_t>> members;
};

struct NodeCreateOutcome {
  NodeCreate record;            // its id set
  bool undo_step_made = false;  // ChangeJournal::OwnChange
};

enum class NodeCreateStage {
  Journal,  // the journal could not be begun, written or finished
  Write,    // the catalogue refused the node or could not be written
  Gone,     // the parent no longer exists: nothing written
  Index,    // the live index could not follow: the node was removed again
  Refused,  // the name breaks the kind's limit: nothing written; `error` (Invalid) and `reason` say which
};

struct NodeCreateFailure {
  NodeCreateStage stage = NodeCreateStage::Write;
  MutError error;
  std::string reason;    // for the caller's wording and the log
  bool partial = false;  // a step's node stays and could not be removed
};

// `index` may be null for a step (its runner brings the index along) and for
// a node that is not a tag.
[[nodiscard]] Result<NodeCreateOutcome, NodeCreateFailure> create_node(
    Db& db, search_index::SearchIndexState* index, const NodeCreateRequest& request,
    const Journalling& journalling);

}  // namespace orvane::domain::mutation
