#pragma once
// Deleting one node of the user's trees (a tag, a collection or smart
// collection, a collection folder, an organizing folder): the one writer
// behind the window's delete commands, the command line's delete verbs and
// plans, the assistant's delete tools and their batches. A node's children
// move up to its parent (numbered where their name is taken there). It reads
// what it deletes (the tombstone undo puts back), journals it as the caller
// asks, deletes, brings the live tag index along, puts the node back when
// that fails and tells the announcer. The window journals nothing, a single
// tool journals a change of its own, a tree change journals one numbered step
// and brings the index along itself once the whole change is in. The caller
// checks what only it asks (locks, confirm tokens) and words its own replies.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "domain_mutation/change_announcer.h"
#include "domain_mutation/change_journal.h"
#include "domain_mutation/mut_error.h"
#include "domain_mutation/node_operations.h"
#include "domain_mutation/op_record.h"
#include "search_index/state.h"

namespace orvane::domain::mutation {

struct NodeDeleteRequest {
  std::string kind;  // "tag", "collection", "collection_folder", "organizing_folder"
  // The node: the window names it by id (an old tag may lack a uuid), a
  // journalled change by uuid; whichever is missing is read.
  std::uint32_t id = 0;
  std::string uuid;
  // The snapshot the caller took to show or check what it deletes; taken
  // here when none.
  std::optional<NodeTombstone> snapshot;
  // A collection folder with everything under it: its folders and the
  // collections in them go too, except locked collections unless
  // `allow_locked` (those move up to the folder's parent). The window's
  // own deletion only: a whole subtree has no tombstone, so it is never
  // journalled.
  bool subtree = false;
  bool allow_locked = false;
  std::size_t cap_bytes = kUndoSnapshotCapBytes;  // the largest tombstone a journalled deletion keeps
  ChangeAnnouncer* announcer = nullptr;            // told once the node is gone
};

// A child that had to take a numbered name when it moved up.
struct NumberedChild {
  std::int64_t id = 0;
  std::string name;
};

struct NodeDeleteOutcome {
  bool deleted = false;               // false: another writer removed it first (journalled only)
  std::vector<NumberedChild> numbered;
  std::optional<NodeDelete> record;   // journalled modes only
  bool undo_step_made = false;        // ChangeJournal::OwnChange
  // A subtree deletion: folders and collections deleted, locked collections kept.
  std::uint32_t folders = 0, collections = 0, preserved = 0;
};

enum class NodeDeleteStage {
  Journal,  // the journal could not be begun, written or finished
  TooBig,   // the tombstone exceeds `cap_bytes`: nothing written
  Write,    // the catalogue could not be written (nothing deleted)
  Gone,     // no such node (the window's, and every journalled step's): nothing written
  Index,    // the live index could not follow: the node was put back
};

struct NodeDeleteFailure {
  NodeDeleteStage stage = NodeDeleteStage::Write;
  MutError error;
  std::string reason;    // for the caller's wording and the log
  bool partial = false;  // a step's deletion stays and could not be taken back
};

// `index` may be null for a step (its runner brings the index along) and for
// a node that is not a tag.
[[nodiscard]] Result<NodeDeleteOutcome, NodeDeleteFailure> delete_node(Db& db,
                                                                       search_index::SearchIndexState* index,
                                                                       NodeDeleteRequest request,
                                                                       const Journalling& journalling);

}  // namespace orvane::domain::mutation
