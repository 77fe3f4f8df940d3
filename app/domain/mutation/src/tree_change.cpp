/*
 * Runs lists of tree steps as one undoable command and builds the steps that add, remove and
 * reorder collection items. Each run opens a journal session, wraps the steps as numbered batch
 * steps, and hands them to the batch runner; the item steps write their record to the journal
 * before touching rows and mark it committed through commit_tree_step. A run that changed
 * something is marked Applied and its records go to the undo history; one that changed nothing
 * only clears its journal. Failures take applied work back from the records. If that is
 * incomplete, the undo history is dropped and the journal is left for start-up recovery.
 */
#include "domain_mutation/tree_change.h"

#include <algorithm>
#include <limits>
#include <set>

#include "base/logging.h"
#include "base/result.h"
#include "domain_mutation/index_updates.h"
#include "domain_mutation/restore_primitives.h"
#include "domain_mutation/startup_recovery.h"
#include "domain_mutation/tree_restore.h"
#include "search_index/tag_tree_access.h"

namespace orvane::domain::mutation {

using infra::database::Connection;
namespace db = infra::database::db;
namespace si = search_index;

namespace {

constexpr std::string_view kLog = "orvane::domain::mutation::tree";
constexpr std::string_view kRolledBackText =
    "one of the changes could not be applied, so the whole command was rolled back and nothing was changed";
constexpr std::string_view kStoppedText =
    "Orvane is shutting down, so the change was stopped and taken back whole: nothing was changed. Ask the user to "
    "retry after restart.";
constexpr std::string_view kPartialText =
    "a change failed and the changes before it could not all be rolled back, so the tree may be partly changed";

// Entries written here carry the tree target; commit_tree_step bypasses this helper for the batch
// and organize voices so that their entries appear under their own targets.
void log(logging::Level level, std::string_view message, std::vector<logging::Field> fields) {
  logging::record(level, kLog, message, std::move(fields));
}

// Adapts a TreeStep closure to the interface run_batch_steps expects. It keeps references to the
// database and the journal session, so both must outlive the adapter; the closure itself is owned.
class TreeBatchStep final : public BatchStep {
 public:
  TreeBatchStep(Db& db, JournalSession& session, TreeStep step, std::uint32_t seq)
      : db_(db), session_(session), step_(std::move(step)), seq_(seq) {}
  Result<OpRecord, StepFailure> apply() override { return step_(session_, seq_); }
  // From the record alone: the step itself is not asked how to undo.
  Result<void, std::string> compensate(const OpRecord& applied) override {
    return compensate_tree_record(db_, applied);
  }

 private:
  Db& db_;
  JournalSession& session_;
  TreeStep step_;
  std::uint32_t seq_;
};

// Numbers the steps from 1 in list order, so three steps get seq 1, 2 and 3, and that number ties
// a step to its journal entry. The closures are moved out, which leaves the caller's vector
// holding moved-from steps that must not be run again.
std::vector<std::unique_ptr<BatchStep>> wrap(Db& db, JournalSession& session, std::vector<TreeStep>& steps) {
  std::vector<std::unique_ptr<BatchStep>> out;
  for (std::size_t k = 0; k < steps.size(); ++k) {
    // The clamp happens in size_t, before the narrowing cast, so a huge index would stay at the
    // largest 32-bit value instead of wrapping round to 0.
    const auto seq = static_cast<std::uint32_t>(std::min<std::size_t>(k + 1, std::numeric_limits<std::uint32_t>::max()));
    out.push_back(std::make_unique<TreeBatchStep>(db, session, std::move(steps[k]), seq));
  }
  return out;
}

// Collects the tag ids the in-memory index knows, walking each root's subtree.
// sync_index_after_tree_change later compares this list with the database to find deleted tags, so
// it has to be taken before any step runs.
std::vector<std::uint32_t> tag_snapshot(si::SearchIndexState& index) {
  std::vector<std::uint32_t> ids;
  auto access = index.read();
  // An index that cannot be read gives an empty list, not an error; the later sync then finds no
  // tag to remove.
  if (!access) return ids;
  (void)si::read_tag_tree(*access, [&](const si::TagIndex& tags) {
    for (std::uint32_t root : tags.root_tag_ids) {
      for (std::uint32_t id : tags.subtree_ids(root)) ids.push_back(id);
    }
  });
  return ids;
}

// Takes back every step from the last; false when one could not be.
bool compensate_all(Db& db, const std::vector<OpRecord>& records, std::string_view failure_log) {
  bool all = true;
  // Later steps may build on earlier ones, so the walk goes backwards: three records are undone as
  // 2, 1, 0. The decrement sits in the condition because the index is unsigned, and an empty list
  // skips the loop. A failed step does not stop the walk; the remaining ones are still tried and
  // the result turns false.
  for (std::size_t i = records.size(); i-- > 0;) {
    if (auto undone = compensate_tree_record(db, records[i]); !undone) {
      log(logging::Level::Error, failure_log, {{"step", std::to_string(i)}, {"error", undone.error()}});
      all = false;
    }
  }
  return all;
}

// What a rollback needs once every step has been applied. The session, records and snapshot are
// references into run_tree_change's locals, so the records must not be moved out while a rollback
// can still happen.
struct Rollback {
  TreeChangeState state;
  JournalSession& session;
  const std::vector<OpRecord>& records;
  bool follow_index;
  const std::vector<std::uint32_t>& snapshot;
};

// Undoes an already applied change and returns the error to report. The database goes first, then
// the index is brought level with whatever the database now holds, even when some steps could not
// be undone. A failed index sync is only logged, since the rows are already back.
MutError rollback_tree_change(Rollback& rb, std::string_view why) {
  const bool all = compensate_all(rb.state.db, rb.records, "木の変更: 補償に失敗");
  if (rb.follow_index) {
    if (auto synced = sync_index_after_tree_change(rb.state.db, rb.state.index, rb.records, rb.snapshot); !synced) {
      log(logging::Level::Warn, "木の変更: 巻き戻し後の in-memory の追従に失敗", {{"error", synced.error()}});
    }
  }
  if (!all) {
    // Older undo records describe a tree that may no longer exist after an incomplete rollback, so
    // they are dropped. The journal is deliberately not cleared on this path, which leaves
    // start-up recovery something to work from.
    rb.state.history.clear();
    log(logging::Level::Error, "木の変更: 巻き戻しも一部失敗 (journal は起動時復帰へ)", {{"why", std::string(why)}});
    return MutError{MutErrorKind::Partial, kPartialText, std::nullopt};
  }
  if (auto cleared = clear_journal(rb.state.db, rb.session); !cleared) {
    log(logging::Level::Warn, "木の変更: 巻き戻し後の journal クリアに失敗", {{"error", cleared.error().display()}});
  }
  log(logging::Level::Warn, "木の変更: 巻き戻した", {{"why", std::string(why)}});
  // A cause that mut_damage_error recognises is reported as that error, ahead of the general
  // rolled-back text.
  if (auto damaged = mut_damage_error(why)) return *damaged;
  return MutError{MutErrorKind::RolledBack, kRolledBackText, std::nullopt};
}

// Steps carry the uuid and look up the row id when they run, so a collection deleted in the
// meantime fails the step instead of acting on a stale id. Two outcomes are kept apart until the
// end: a database error, and a query that worked but found no row.
Result<std::uint32_t, std::string> collection_id_of(Db& database, const std::string& uuid) {
  auto found = db::with_core(database, [&](Connection& c) -> Result<std::optional<std::uint32_t>, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT id FROM lists WHERE uuid = ?1"));
    ORVANE_TRY(stmt.bind(1, std::string_view(uuid)));
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    if (!row) return std::optional<std::uint32_t>();
    ORVANE_TRY_ASSIGN(auto id, stmt.get_u32(0));
    return std::optional<std::uint32_t>(id);
  });
  if (!found) return unexpected(found.error().display());
  if (!*found) return unexpected(std::string("the collection no longer exists"));
  return **found;
}

// Set partial when the step has left some of its own change behind; run_tree_change and its
// journaled twin then treat the whole command as partly applied. The default says the step left
// nothing.
StepFailure step_failure(std::string message, bool partial = false) {
  return StepFailure{std::move(message), {}, partial, {}};
}

}  // namespace

// Marks a step's journal entry as committed. With the Batch voice a failed mark is logged and
// reported as success, so the step stands. With other voices it is an error, and a step that has
// already changed rows must take its own change back before it returns.
Result<void, std::string> commit_tree_step(Db& database, JournalSession& session, std::uint32_t seq,
                                           const OpRecord& record) {
  auto committed = journal_commit_op(database, session, seq, record);
  if (committed) return {};
  std::vector<logging::Field> fields{{"seq", std::to_string(seq)}, {"error", committed.error().display()}};
  if (session.voice == StepVoice::Batch) {
    logging::record(logging::Level::Warn, "orvane::domain::mutation::batch",
                    "batch: journal commit マークの書込に失敗 (pre-read 差分で継続)", std::move(fields));
    return {};
  }
  if (session.voice == StepVoice::Organize) {
    logging::record(logging::Level::Warn, "orvane::domain::mutation::organize",
                    "organize: journal commit マークの書込に失敗 (ステップを自己補償して失敗させる)", std::move(fields));
  } else {
    log(logging::Level::Warn, "木の変更: journal commit マークの書込に失敗 (段を自己補償して失敗させる)", std::move(fields));
  }
  return unexpected("journal commit failed: " + committed.error().display());
}

// Runs the steps, optionally follows them in the in-memory index, and returns the records with a
// broadcast plan. The final flag in the outcome is true only when the change was put in the undo
// history. With no steps, no journal is opened and the history stays as it was.
Result<TreeChangeOutcome, TreeChangeError> run_tree_change(TreeChangeState state, std::vector<TreeStep> steps,
                                                           bool follow_index) {
  if (steps.empty()) return TreeChangeOutcome{{}, mutation_broadcast_plan(state.index.generation(), {}), false};
  // Without follow_index the snapshot stays empty and is not used, as both sync calls are behind
  // the same flag.
  const std::vector<std::uint32_t> snapshot = follow_index ? tag_snapshot(state.index) : std::vector<std::uint32_t>{};
  // The session is the journal lock: no other change, undo or redo runs meanwhile.
  auto session = begin_journal(state.db);
  if (!session) return unexpected(TreeChangeError{mut_internal_error("undo journal write failed", session.error()), {}});
  auto adapters = wrap(state.db, *session, steps);
  auto applied = run_batch_steps(adapters);
  if (!applied) {
    // A failure that is not partial means the earlier steps have been taken back already, so no
    // compensation runs here and only the journal remains to be cleared.
    if (!applied.error().partial) {
      if (auto cleared = clear_journal(state.db, *session); !cleared) {
        log(logging::Level::Warn, "木の変更: 失敗の journal クリアに失敗 (起動時復帰で回収)",
            {{"error", cleared.error().display()}});
      }
      // The most specific cause wins: a busy error first, then recognised damage, then the general
      // rolled-back error. It is chosen before the failure is moved into the result, because it
      // reads from that failure.
      std::optional<MutError> named = applied.error().busy;
      if (!named) named = mut_damage_error(applied.error().message);
      MutError rolled_back = named.value_or(MutError{MutErrorKind::RolledBack, kRolledBackText, std::nullopt});
      return unexpected(TreeChangeError{rolled_back, std::move(applied.error())});
    }
    // Here part of the change is still in the tree. The journal is left in place and the undo
    // history emptied, as its records may no longer match the rows.
    state.history.clear();
    return unexpected(
        TreeChangeError{MutError{MutErrorKind::Partial, kPartialText, std::nullopt}, std::move(applied.error())});
  }
  std::vector<OpRecord>& records = *applied;
  Rollback rb{state, *session, records, follow_index, snapshot};
  // The index is followed before the journal is marked Applied, so a sync failure can still roll
  // the whole change back while the session is open.
  if (follow_index) {
    if (auto synced = sync_index_after_tree_change(state.db, state.index, records, snapshot); !synced) {
      return unexpected(TreeChangeError{rollback_tree_change(rb, synced.error()), {}});
    }
  }
  // Steps that succeeded without effect, such as adding items that are all members already, still
  // return their records. The history is left alone, so the user's previous change can still be
  // undone, and the broadcast plan is built from no records.
  if (std::none_of(records.begin(), records.end(), changes_something)) {
    if (auto cleared = clear_journal(state.db, *session); !cleared) {
      log(logging::Level::Warn, "変更系: 何も変わらなかった変更の journal クリアに失敗 (起動時復帰で回収)",
          {{"error", cleared.error().display()}});
    }
    return TreeChangeOutcome{std::move(records), mutation_broadcast_plan(state.index.generation(), {}), false};
  }
  // If the mark fails but the journal can be cleared, the change is kept and goes on to the
  // history: with no journal left, start-up recovery has nothing to take back. Only when both
  // writes fail is the change rolled back, because an unfinished journal would otherwise describe
  // a change reported as done.
  if (auto marked = set_journal_state(state.db, *session, JournalState::Applied); !marked) {
    log(logging::Level::Error, "木の変更: 完了マークの書込に失敗 — journal 破棄を試行", {{"error", marked.error().display()}});
    if (auto cleared = clear_journal(state.db, *session); !cleared) {
      log(logging::Level::Error, "木の変更: journal 破棄にも失敗 — 同期補償する", {{"error", cleared.error().display()}});
      MutError rolled = rollback_tree_change(rb, "journal");
      // A complete rollback is reported as a failure to record undo. Partial is passed through
      // unchanged, since the caller must learn that the tree may be half changed.
      if (rolled.kind != MutErrorKind::Partial) {
        rolled = MutError{MutErrorKind::Internal, "the change could not be recorded for undo, so it was rolled back",
                          std::nullopt};
      }
      return unexpected(TreeChangeError{rolled, {}});
    }
  }
  // The records are copied into the outcome first and moved into the history afterwards; swapping
  // these two lines would return an empty list. The generation is read after the index sync, so it
  // reflects that sync.
  TreeChangeOutcome outcome{records, mutation_broadcast_plan(state.index.generation(), records), true};
  state.history.set(std::move(records));
  return outcome;
}

// Four record types can be empty and then count as no change. Others count as a change merely by
// existing, so a step with nothing to do should return one of the four empty, as reorder does with
// an empty TagChanges.
bool changes_something(const OpRecord& record) {
  if (const auto* r = std::get_if<TagChanges>(&record)) return !r->changes.empty();
  if (const auto* r = std::get_if<Ratings>(&record)) return !r->changes.empty();
  if (const auto* r = std::get_if<CollectionAdd>(&record)) return !r->items.empty();
  if (const auto* r = std::get_if<CollectionRemove>(&record)) return !r->items.empty();
  return true;
}

// Same journal protocol as run_tree_change, for callers that need neither the index sync nor a
// broadcast plan. Failures carry the caller's own message unless a more specific cause is known.
Result<std::vector<OpRecord>, MutError> run_tree_change_journaled(Db& database, UndoHistory& history,
                                                                  std::vector<TreeStep> steps,
                                                                  std::string_view failure_message) {
  if (steps.empty()) return std::vector<OpRecord>{};
  auto session = begin_journal(database);
  if (!session) return unexpected(mut_internal_error("undo journal write failed", session.error()));
  auto adapters = wrap(database, *session, steps);
  auto applied = run_batch_steps(adapters);
  if (!applied) {
    if (applied.error().partial) {
      history.clear();
      return unexpected(MutError{MutErrorKind::Partial, failure_message, std::nullopt});
    }
    if (auto cleared = clear_journal(database, *session); !cleared) {
      log(logging::Level::Warn, "木の変更: 失敗の journal クリアに失敗 (起動時復帰で回収)",
          {{"error", cleared.error().display()}});
    }
    // A stop for shutdown is tested first, then busy, then damage, so the user is told to retry
    // after restart even if the failure also carries another cause.
    if (applied.error().stopped) return unexpected(MutError{MutErrorKind::Internal, kStoppedText, std::nullopt});
    if (applied.error().busy) return unexpected(*applied.error().busy);
    if (auto damaged = mut_damage_error(applied.error().message)) return unexpected(*damaged);
    return unexpected(MutError{MutErrorKind::Internal, failure_message, std::nullopt});
  }
  // A change that changed nothing must not push the user's last change out
  // of reach of undo.
  if (std::none_of(applied->begin(), applied->end(), changes_something)) {
    if (auto cleared = clear_journal(database, *session); !cleared) {
      log(logging::Level::Warn, "変更系: 何も変わらなかった変更の journal クリアに失敗 (起動時復帰で回収)",
          {{"error", cleared.error().display()}});
    }
    return std::move(*applied);
  }
  if (auto marked = set_journal_state(database, *session, JournalState::Applied); !marked) {
    log(logging::Level::Error, "木の変更: 完了マークの書込に失敗 — journal 破棄を試行", {{"error", marked.error().display()}});
    if (auto cleared = clear_journal(database, *session); !cleared) {
      log(logging::Level::Error, "木の変更: journal 破棄にも失敗 — 同期補償する", {{"error", cleared.error().display()}});
      // The history is emptied only when some step could not be undone. After a complete rollback
      // the tree is as before, so older undo records still apply.
      if (!compensate_all(database, *applied, "木の変更: 同期補償に失敗")) history.clear();
      return unexpected(
          MutError{MutErrorKind::Internal, "undo-journal-write-failed (the mutation was rolled back)", std::nullopt});
    }
  }
  // Copied, not moved, because the same records are returned on the next line.
  history.set(*applied);
  return std::move(*applied);
}

// Makes the index match the database and not the records, so the same call serves after a change
// and after its rollback. Only deleted tags, tag definitions and library names are followed; with
// no records it returns at once.
Result<void, std::string> sync_index_after_tree_change(Db& database, si::SearchIndexState& index,
                                                       const std::vector<OpRecord>& records,
                                                       const std::vector<std::uint32_t>& snapshot) {
  if (records.empty()) return {};
  if (mutation_effects(records).tags) {
    auto ids = db::with_core(database, [&](Connection& c) -> Result<std::set<std::uint32_t>, DbError> {
      ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT id FROM tags"));
      std::set<std::uint32_t> out;
      for (;;) {
        ORVANE_TRY_ASSIGN(bool row, stmt.step());
        if (!row) break;
        ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
        // Ids are read as 64-bit and those outside the 32-bit range are skipped, so that a
        // narrowing cast cannot turn one into the id of a different tag.
        if (id >= 0 && id <= std::numeric_limits<std::uint32_t>::max()) out.insert(static_cast<std::uint32_t>(id));
      }
      return out;
    });
    if (!ids) return unexpected(ids.error().display());
    auto removed = si::edit_tag_tree(index, [&](si::TagIndex& tags) {
      // Removes what the index knew before and the table no longer has. With snapshot 1, 2, 3 and
      // table ids 1, 3, 4, only tag 2 is removed; 4 is left for the definition refresh below.
      for (std::uint32_t id : snapshot) {
        if (!ids->count(id)) tags.remove_tags(id);
      }
    });
    ORVANE_TRY(removed);
    if (auto refreshed = refresh_index_tag_definitions(database, index); !refreshed) return refreshed;
  }
  for (const OpRecord& record : records) {
    const auto* rename = std::get_if<NodeRename>(&record);
    if (!rename || rename->kind != "library") continue;
    // The name is read back from the row and not taken from the record's new_name, since after a
    // rollback the row holds the old one again. A library that is not found under this id and uuid
    // is skipped.
    auto name = node_field_checked(database, "library", rename->id, rename->uuid);
    if (!name) return unexpected(name.error().display());
    if (!*name) continue;
    if (auto set = set_library_name_in_index(index, rename->id, **name); !set) return set;
  }
  return {};
}

// Adds the keys that are not members yet. Reaching the collection limit is not a failure: the part
// that fitted stays, and the optional report tells the caller about it. The database is captured
// by reference and must outlive the step.
TreeStep add_items_step(Db& database, std::string uuid, std::vector<ItemKey> keys, std::shared_ptr<AddOutcome> report) {
  return [&database, uuid = std::move(uuid), keys = std::move(keys), report](
             JournalSession& session, std::uint32_t seq) -> Result<OpRecord, StepFailure> {
    auto id = collection_id_of(database, uuid);
    if (!id) return unexpected(step_failure(id.error()));
    auto members = list_item_keys(database, *id);
    if (!members) return unexpected(step_failure(members.error().display()));
    const std::vector<ItemKey> fresh = new_unique_item_keys(keys, {members->begin(), members->end()});
    CollectionAdd record{*id, uuid, {}};
    // Positions are not known before the insert, so zeros stand in for them. The record still goes
    // to the journal first, so that an interrupted add leaves a trace of which keys were involved.
    for (const ItemKey& k : fresh) record.items.push_back({k.first, k.second, 0, 0});
    if (auto put = journal_put_op(database, session, seq, record); !put) {
      return unexpected(step_failure("journal record failed: " + put.error().display()));
    }
    auto added = add_collection_items_checked(database, *id, fresh, uuid);
    if (!added) return unexpected(step_failure(added.error().display()));
    if (report) *report = *added;
    if (added->limit_exceeded) {
      log(logging::Level::Warn, "木の変更: コレクションの上限 (20000) に達したため一部を追加しなかった",
          {{"collection_uuid", uuid}, {"added", std::to_string(added->added)},
           {"requested", std::to_string(fresh.size())}});
    }
    // Only the leading keys that fitted count as added. If 5 are fresh and the limit lets in 3,
    // taken holds the first 3, and both the record and the self-undo cover just those.
    const std::vector<ItemKey> taken(fresh.begin(), fresh.begin() + std::min<std::size_t>(fresh.size(), added->added));
    // A failure after the add takes the added members out again.
    auto take_back = [&](const std::string& cause) -> StepFailure {
      auto removed = delete_list_items(database, *id, taken, uuid);
      if (!removed) {
        log(logging::Level::Error, "変更系: コレクション追加の自己補償に失敗 (部分状態が残存)",
            {{"collection_uuid", uuid}, {"cause", cause}, {"error", removed.error().display()}});
        return step_failure(cause + "; self-compensate failed: " + removed.error().display(), true);
      }
      return step_failure(cause);
    };
    auto positions = read_item_positions(database, *id, taken);
    if (!positions) return unexpected(take_back(positions.error().display()));
    // Replaces the provisional list with the members actually added and their real positions. Undo
    // deletes exactly what the record names, so this has to precede the commit mark.
    record.items = std::move(*positions);
    if (auto committed = commit_tree_step(database, session, seq, record); !committed) {
      return unexpected(take_back(committed.error()));
    }
    return OpRecord{std::move(record)};
  };
}

// All-or-nothing form of add_items_step. It runs that step, looks at the shared report, and undoes
// the add if the limit cut it short: with 5 requested and room for 3, the 3 are removed and the
// step fails.
TreeStep add_all_items_step(Db& database, std::string uuid, std::vector<ItemKey> keys) {
  auto report = std::make_shared<AddOutcome>();
  return [&database, add = add_items_step(database, std::move(uuid), std::move(keys), report), report](
             JournalSession& session, std::uint32_t seq) -> Result<OpRecord, StepFailure> {
    auto made = add(session, seq);
    if (!made || !report->limit_exceeded) return made;
    // The inner step has succeeded by now, so the batch runner would not know of its rows once
    // this step returns an error. They must be removed here, and a failure to do so is flagged
    // partial.
    if (auto undone = compensate_tree_record(database, *made); !undone)
      return unexpected(step_failure("collection item limit exceeded; " + undone.error(), true));
    StepFailure full = step_failure("collection item limit exceeded");
    full.reason = full.message;
    return unexpected(std::move(full));
  };
}

TreeStep remove_items_step(Db& database, std::string uuid, std::vector<ItemKey> keys) {
  return [&database, uuid = std::move(uuid), keys = std::move(keys)](
             JournalSession& session, std::uint32_t seq) -> Result<OpRecord, StepFailure> {
    auto id = collection_id_of(database, uuid);
    if (!id) return unexpected(step_failure(id.error()));
    // Positions have to be read before the delete; afterwards they are gone, and undo needs them
    // to put the members back where they were.
    auto present = read_item_positions(database, *id, keys);
    if (!present) return unexpected(step_failure(present.error().display()));
    CollectionRemove record{*id, uuid, std::move(*present)};
    if (auto put = journal_put_op(database, session, seq, record); !put) {
      return unexpected(step_failure("journal record failed: " + put.error().display()));
    }
    auto removed = delete_list_items(database, *id, keys, uuid);
    if (!removed) return unexpected(step_failure(removed.error().display()));
    // Under the write gate nothing else removes members meanwhile; a key
    // asked for twice is one member.
    std::set<ItemKey> distinct;
    for (const auto& item : record.items) distinct.emplace(item.library_id, item.file_id);
    // A mismatch is logged and the step carries on. If the record listed A, A, B, the set holds 2
    // entries, and a delete count of 2 agrees with it.
    if (*removed != distinct.size()) {
      log(logging::Level::Warn, "batch: コレクション除去件数がスナップショットと不一致 (write gate 下では想定外)",
          {{"removed", std::to_string(*removed)}, {"snapshots", std::to_string(distinct.size())}});
    }
    if (auto committed = commit_tree_step(database, session, seq, record); !committed) {
      auto back = insert_list_items(database, *id, record.items, uuid);
      if (!back) {
        return unexpected(step_failure(committed.error() + "; self-compensate failed: " + back.error().display(), true));
      }
      return unexpected(step_failure(committed.error()));
    }
    return OpRecord{std::move(record)};
  };
}

// Removes items as a one-step undoable change and returns how many were removed and how many
// remain. The lock is checked before any journal is opened, and a locked collection gets its own
// error kind, distinct from a failed check.
Result<RemovalOutcome, MutError> remove_items_journaled(Db& database, UndoHistory& history, std::uint32_t list_id,
                                                        const std::vector<ItemKey>& keys) {
  constexpr std::string_view kFailed = "failed to remove items from the collection";
  auto uuid = collection_node_uuid(database, true, list_id);
  if (!uuid) return unexpected(mut_internal_error(kFailed, uuid.error()));
  if (!*uuid) return unexpected(MutError{MutErrorKind::Internal, kFailed, std::nullopt});
  auto locked = db::with_core(database, [&](Connection& c) { return check_collection_unlocked(c, list_id); });
  if (!locked) {
    if (locked.error().rejected()) {
      return unexpected(MutError{MutErrorKind::Locked,
                                 "this collection is locked in the app UI; item edits (add/remove/reorder) are rejected "
                                 "until the user unlocks it (rename/move are still allowed)",
                                 std::nullopt});
    }
    return unexpected(mut_internal_error(kFailed, locked.error()));
  }
  auto members = list_item_keys(database, list_id);
  if (!members) return unexpected(mut_internal_error("failed to read collection items", members.error()));
  const std::set<ItemKey> present(members->begin(), members->end());
  std::vector<ItemKey> take;
  std::set<ItemKey> seen;
  // Keys that are not members and repeated keys drop out here. With members A, B, C and request B,
  // B, X, take is just B and the reported count is 1.
  for (const ItemKey& k : keys) {
    if (present.count(k) && seen.insert(k).second) take.push_back(k);
  }
  // With nothing to remove no session is opened, so the last undoable change stays in the history.
  if (!take.empty()) {
    std::vector<TreeStep> steps;
    steps.push_back(remove_items_step(database, **uuid, take));
    if (auto done = run_tree_change_journaled(database, history, std::move(steps), kFailed); !done) {
      return unexpected(done.error());
    }
  }
  auto after = list_item_keys(database, list_id);
  if (!after) return unexpected(mut_internal_error("failed to read collection items", after.error()));
  return RemovalOutcome{static_cast<std::uint32_t>(take.size()), static_cast<std::uint32_t>(after->size())};
}

// Draws one random number per key from SQLite and sorts by it. For keys A, B, C and draws 5, -2, 9
// the result is B, A, C; equal draws keep their input order. Fewer than two keys return early,
// which also matters because the query yields one row even for a count of 0.
Result<std::vector<ItemKey>, std::string> shuffle_item_keys(Db& database, std::vector<ItemKey> keys) {
  if (keys.size() < 2) return keys;
  auto values = db::with_core(database, [&](Connection& c) -> Result<std::vector<std::int64_t>, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("WITH RECURSIVE seq(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq "
                                       "WHERE n < ?1) SELECT random() FROM seq"));
    ORVANE_TRY(stmt.bind(1, static_cast<std::int64_t>(keys.size())));
    std::vector<std::int64_t> out;
    for (;;) {
      ORVANE_TRY_ASSIGN(bool row, stmt.step());
      if (!row) break;
      ORVANE_TRY_ASSIGN(auto v, stmt.get_i64(0));
      out.push_back(v);
    }
    return out;
  });
  if (!values) return unexpected(values.error().display());
  // The pairing below indexes the draws by key position, so the counts must agree first.
  if (values->size() != keys.size()) {
    return unexpected("random(): expected " + std::to_string(keys.size()) + " values, got " +
                      std::to_string(values->size()));
  }
  std::vector<std::pair<std::int64_t, ItemKey>> paired;
  for (std::size_t i = 0; i < keys.size(); ++i) paired.emplace_back((*values)[i], keys[i]);
  std::stable_sort(paired.begin(), paired.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = paired[i].second;
  return keys;
}

namespace {

// Records the old and new order first, then rewrites the positions checked
// against the old order's hash (all or nothing, so nothing to take back).
Result<OpRecord, StepFailure> reorder(Db& database, JournalSession& session, std::uint32_t seq, const std::string& uuid,
                                      const std::function<Result<std::vector<ItemKey>, std::string>(
                                          const std::vector<ItemKey>&)>& wanted_order) {
  auto id = collection_id_of(database, uuid);
  if (!id) return unexpected(step_failure(id.error()));
  auto members = list_item_keys(database, *id);
  if (!members) return unexpected(step_failure(members.error().display()));
  auto wanted = wanted_order(*members);
  if (!wanted) return unexpected(step_failure(wanted.error()));
  std::vector<ItemKey> order = *wanted;
  const std::set<ItemKey> named(order.begin(), order.end());
  // Members the wanted order leaves out are appended in their present order, so none are lost.
  // With members A, B, C, D and wanted C, A, the result is C, A, B, D.
  for (const ItemKey& k : *members) {
    if (!named.count(k)) order.push_back(k);
  }
  const std::string old_hash = item_order_hash(*members);
  const std::string new_hash = item_order_hash(order);
  if (old_hash == new_hash) return OpRecord{TagChanges{}};  // already in that order
  auto positions = read_item_positions(database, *id, *members);
  if (!positions) return unexpected(step_failure(positions.error().display()));
  ItemOrder record{uuid, {}, {}, old_hash, new_hash};
  for (const auto& p : *positions) record.old_order.emplace_back(p.library_id, p.file_id, p.position);
  for (const ItemKey& k : order) record.new_order.emplace_back(k.first, k.second, 0);
  if (auto put = journal_put_op(database, session, seq, record); !put) {
    return unexpected(step_failure("journal record failed: " + put.error().display()));
  }
  // The mark comes before the rewrite here, unlike in the add and remove steps. If it fails no
  // position has changed yet, so the step can fail without undoing anything.
  if (auto committed = commit_tree_step(database, session, seq, record); !committed) {
    return unexpected(step_failure(committed.error()));
  }
  if (auto written = write_item_order(database, *id, uuid, old_hash, order); !written) {
    return unexpected(step_failure(written.error().display()));
  }
  return OpRecord{std::move(record)};
}

}  // namespace

TreeStep item_order_step(Db& database, std::string uuid, std::vector<ItemKey> keys) {
  return [&database, uuid = std::move(uuid), keys = std::move(keys)](JournalSession& session, std::uint32_t seq) {
    return reorder(database, session, seq, uuid,
                   [&](const std::vector<ItemKey>&) -> Result<std::vector<ItemKey>, std::string> { return keys; });
  };
}

// The members are read when the step runs, so items added by an earlier step of the same command
// are shuffled too.
TreeStep item_shuffle_step(Db& database, std::string uuid) {
  return [&database, uuid = std::move(uuid)](JournalSession& session, std::uint32_t seq) {
    return reorder(database, session, seq, uuid,
                   [&](const std::vector<ItemKey>& members) { return shuffle_item_keys(database, members); });
  };
}

}  // namespace orvane::domain::mutation
