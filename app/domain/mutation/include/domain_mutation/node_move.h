#pragma once
// Moving one node of the user's trees (a tag, a collection, a collection
// folder, an organizing folder, a library) to another parent and place: the
// one writer behind the window's move commands, the command line's tree
// changes, the assistant's move tools and their batches. A node whose name is
// taken under its new parent takes the first free numbered name. The window
// journals nothing, a single tool journals a change of its own, a tree change
// journals one numbered step (its previous step gave the node the free name,
// and its runner brings the index along once the whole change is in). The
// live tag index follows a tag. Unjournalled, the announcer is told once the
// node is in its new place; otherwise the caller announces afterwards.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "database/db.h"
#include "domain_mutation/change_announcer.h"
#include "domain_mutation/change_journal.h"
#include "domain_mutation/mut_error.h"
#include "domain_mutation/op_record.h"
#include "search_index/state.h"

namespace orvane::domain::mutation {

struct NodeMoveRequest {
  std::string kind;  // "tag", "collection", "collection_folder", "organizing_folder", "library"
  std::uint32_t id = 0;
  std::string uuid;  // may be empty only when nothing is journalled
  // The new parent (none of both: top level): the window names it by id, a
  // journalled change by uuid.
  std::optional<std::int64_t> parent_id;
  std::optional<std::string> parent_uuid;
  std::uint32_t index = 0;  // among the new siblings; past the end: last
  ChangeAnnouncer* announcer = nullptr;  // unjournalled only: told once the node is moved
};

struct NodeMoveOutcome {
  std::optional<NodeMove> record;  // journalled modes only
  std::string name;                // the node's name after the move
  bool renamed = false;            // its name was taken there
  bool undo_step_made = false;     // ChangeJournal::OwnChange
};

enum class NodeMoveStage {
  Journal,  // the journal could not be begun, written or finished
  Write,    // the catalogue refused the move (a cycle too) or could not be written
  Gone,     // the node or its new parent no longer exists: nothing written
  Index,    // the live index could not follow (a journalled move was put back)
  Refused,  // the move would break a rule of the tree (a tag path too deep): nothing written; `error` and `reason` say which
};

struct NodeMoveFailure {
  NodeMoveStage stage = NodeMoveStage::Write;
  MutError error;
  std::string reason;    // the writer's own text, for the caller's wording and the log
  bool cycle = false;    // into itself or its own descendant
  bool partial = false;  // a step's move stays and could not be taken back
};

// `index` may be null for a step and for a node that is not a tag.
[[nodiscard]] Result<NodeMoveOutcome, NodeMoveFailure> move_node(Db& db, search_index::SearchIndexState* index,
                                                                 const NodeMoveRequest& request,
                                                                 const Journalling& journalling);

// The kind's own mover, unjournalled and without the index: it checks for
// cycles, takes a free name where the node's is taken and numbers both
// sibling lists. Also what undo uses to put a node back.
Result<void, infra::database::DbError> move_node_by_kind(infra::database::Db& database, std::string_view kind,
                                                         std::int64_t id, std::optional<std::int64_t> parent,
                                                         std::uint32_t index);

}  // namespace orvane::domain::mutation
