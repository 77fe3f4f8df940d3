#pragma once
// Single journalled node changes outside a tree change: deleting one node
// from a snapshot the caller took, and what renaming and moving a node need
// (name checks, and putting a name or place back at once when the journal
// cannot be finished).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "domain_mutation/journal_store.h"
#include "domain_mutation/mut_error.h"
#include "domain_mutation/op_record.h"
#include "domain_mutation/undo_history.h"
#include "search_index/state.h"

namespace orvane::domain::mutation {

// Undo keeps the whole snapshot in the journal; a bigger one is refused
// before anything changes (the app's own deletion has no such limit).
inline constexpr std::size_t kUndoSnapshotCapBytes = 524'288'000;  // 500 MiB of journal text

// Deletes the node `snapshot` describes (a folder's children move up) as one
// journalled change that becomes the undo step. True when a node was deleted;
// false when another writer removed it first (the record is still the undo
// step). Errors: TooMany when the record's text exceeds `cap_bytes`, Internal
// "failed to delete", the live tag index's failure after the deletion was
// undone, or the journal's errors.
[[nodiscard]] Result<bool, MutError> delete_node_with_snapshot(Db& db, search_index::SearchIndexState& index,
                                                               UndoHistory& history, NodeTombstone snapshot,
                                                               std::size_t cap_bytes = kUndoSnapshotCapBytes);

// Puts a node deleted a moment ago back (a tag with its sound attachments,
// also in the live index). A node whose uuid exists again counts as back.
[[nodiscard]] Result<void, std::string> undo_node_deletion_now(Db& db, search_index::SearchIndexState& index,
                                                               const NodeTombstone& snapshot);

// Whether a library other than `own_uuid` has this display name (the same
// name_key, base/unicode.h). A failed read counts as free.
[[nodiscard]] bool library_name_taken(Db& db, const std::string& name, const std::string& own_uuid);

// Runs a name query whose one parameter is a node uuid and gives the
// name_key of every name. Errors: Internal "failed to rename".
[[nodiscard]] Result<std::vector<std::string>, MutError> sibling_name_keys(Db& db, const std::string& sql,
                                                                                 const std::string& uuid);

struct JournalledMove {
  std::string kind;
  std::uint32_t id = 0;
  std::string uuid;
  std::optional<std::string> parent_after;   // none: top level
  std::optional<std::string> parent_before;  // none: top level
  std::uint32_t index_before = 0;
};
// Puts a moved node back, only while it still sits where the move put it;
// reloads the tag definitions of `index` (none: no live index) after a tag (a
// failure there is only logged). The journalled move's own undo at once.
[[nodiscard]] Result<void, std::string> compensate_node_move(Db& db, search_index::SearchIndexState* index,
                                                             const JournalledMove& move);

struct JournalledRename {
  std::string kind;
  std::uint32_t id = 0;
  std::string uuid;
  std::string new_name;
  std::string old_name;
};
// Writes the old name back, only while the node still has the new one (a
// name the user gave since stays); then the live index (none: no live index)
// follows a tag or a library (failures there are only logged). The journalled
// rename's own undo at once.
[[nodiscard]] Result<void, std::string> compensate_node_rename(Db& db, search_index::SearchIndexState* index,
                                                               const JournalledRename& rename);

}  // namespace orvane::domain::mutation
