#pragma once
// A change of the trees (tags, folders, collections and their members,
// library sets, watch switches, sibling orders) made of steps, run as one
// undoable change: each step journals its record and marks it committed; when
// a step fails the applied ones are taken back in reverse order from their
// records alone; a change that changed something becomes the undo step.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "domain_mutation/batch_run.h"
#include "domain_mutation/collection_items.h"
#include "domain_mutation/journal_store.h"
#include "domain_mutation/mut_error.h"
#include "domain_mutation/mutation_effects.h"
#include "domain_mutation/undo_history.h"
#include "search_index/state.h"

namespace orvane::domain::mutation {

// One step, called once with the journal session and its 1-based number (the
// seq of its journal row). It returns its record only when the record is
// journalled, committed and its change is in the database; a failing step has
// undone its own change or says `partial`.
using TreeStep = std::function<Result<OpRecord, StepFailure>(JournalSession& session, std::uint32_t seq)>;

// Marks the step's journal row committed with its final record. Errors:
// "journal commit failed: {}"; a batch's step logs it and goes on.
[[nodiscard]] Result<void, std::string> commit_tree_step(Db& db, JournalSession& session, std::uint32_t seq,
                                                         const OpRecord& record);

// Takes one record back from the record alone (compensation of a step), only
// while the tree is as the step left it; otherwise the refusal says why
// (a created node that has contents now, a node moved again, ...), in the
// words of the change that asks.
[[nodiscard]] Result<void, std::string> compensate_tree_record(Db& db, const OpRecord& record,
                                                               StepVoice voice = StepVoice::TreeChange);

struct TreeChangeOutcome {
  std::vector<OpRecord> records;
  MutationBroadcastPlan summary;
  bool changed = false;
};

struct TreeChangeError {
  MutError error;
  std::optional<BatchFailure> failure;  // present when a step failed
};

struct TreeChangeState {
  Db& db;
  search_index::SearchIndexState& index;
  UndoHistory& history;
};

// The command line's runner: holds the journal for the whole change, brings
// the live tag index and library names in line afterwards (`follow_index`)
// and tells a change that changed nothing (it does not replace the undo step).
[[nodiscard]] Result<TreeChangeOutcome, TreeChangeError> run_tree_change(TreeChangeState state,
                                                                         std::vector<TreeStep> steps,
                                                                         bool follow_index);

// The MCP runner: failures carry the caller's wording and the in-memory
// follow-up is the caller's. A change that changed nothing leaves the undo
// step as it was, like the command line's runner.
[[nodiscard]] Result<std::vector<OpRecord>, MutError> run_tree_change_journaled(Db& db, UndoHistory& history,
                                                                                std::vector<TreeStep> steps,
                                                                                std::string_view failure_message);

// The live tag index (tags deleted since `tag_snapshot`, definitions) and
// library names after the records' change.
[[nodiscard]] Result<void, std::string> sync_index_after_tree_change(Db& db, search_index::SearchIndexState& index,
                                                                     const std::vector<OpRecord>& records,
                                                                     const std::vector<std::uint32_t>& tag_snapshot);

// ---- collection member steps ----

// Adds the keys that are not members yet, within the cap of 20000 members.
// When the cap leaves keys out, `*report` (if given) says so and a warning is
// logged: the cap is never a silent truncation.
TreeStep add_items_step(Db& db, std::string collection_uuid, std::vector<ItemKey> keys,
                        std::shared_ptr<AddOutcome> report = nullptr);
// The same, all or nothing (batches and plans): an add that the cap would cut
// short takes its members out again and fails "collection item limit exceeded".
TreeStep add_all_items_step(Db& db, std::string collection_uuid, std::vector<ItemKey> keys);
// Removes the keys, recording the members' positions and times for undo.
TreeStep remove_items_step(Db& db, std::string collection_uuid, std::vector<ItemKey> keys);

struct RemovalOutcome {
  std::uint32_t removed = 0;
  std::uint32_t remaining = 0;
};
// Takes the given members out of collection `list_id` as one undo step;
// keys that are not members are passed over, and nothing to remove records
// nothing. Errors: Locked for a collection the user locked, Internal.
[[nodiscard]] Result<RemovalOutcome, MutError> remove_items_journaled(Db& db, UndoHistory& history,
                                                                      std::uint32_t list_id,
                                                                      const std::vector<ItemKey>& keys);

// The keys in random order (duplicates kept); one random value per key from
// the database.
[[nodiscard]] Result<std::vector<ItemKey>, std::string> shuffle_item_keys(Db& db, std::vector<ItemKey> keys);
// Puts `keys` first, the other members after them in their current order. An
// order that is already the current one records nothing.
TreeStep item_order_step(Db& db, std::string collection_uuid, std::vector<ItemKey> keys);
// The members in random order.
TreeStep item_shuffle_step(Db& db, std::string collection_uuid);

}  // namespace orvane::domain::mutation
