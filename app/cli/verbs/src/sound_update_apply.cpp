// The journalled sound update.
#include "cli_verbs/sound_update_apply.h"

#include <algorithm>
#include <optional>
#include <set>

#include "base/logging.h"
#include "database/errors.h"
#include "database/held_database.h"
#include "database/libraries.h"
#include "domain_mutation/batch_steps.h"
#include "domain_mutation/index_updates.h"
#include "domain_mutation/rating_change.h"
#include "domain_mutation/single_mutation.h"
#include "domain_mutation/tree_change.h"
#include "search_index/patches.h"

namespace orvane::cli_verbs {
namespace {

namespace si = search_index;
using mut::MutError;
using mut::MutErrorKind;

constexpr std::string_view kCli = "orvane::cli";
constexpr std::string_view kSound = "orvane::domain::mutation::sound";
constexpr std::string_view kUpdateFailed = "sound update failed";
constexpr std::string_view kPartial = "sound update stopped part way and could not roll back (state may be partial)";
constexpr std::string_view kMembersFailed = "the collection's items could not be changed";
constexpr std::string_view kRolledBack =
    "one of the changes could not be made, so all of them were rolled back and nothing was changed";

void log(logging::Level level, std::string_view message, logging::Fields fields) {
  logging::record(level, kSound, message, fields);
}

MutError internal(std::string_view message) { return MutError{MutErrorKind::Internal, message, std::nullopt}; }

// A sound's key with its row in the loaded index. The row is good only while the rebuild lock
// taken in apply_sound_steps is held, so a Target must not outlive that run.
struct Target {
  std::uint32_t row = 0;
  mut::SoundTarget key;
};

// How a step reports that it failed as a whole; libraries that failed singly travel in
// SoundOpResult::failed instead. `partial` means the step left something behind, which decides
// whether the journal may be cleared.
struct OpFailure {
  MutError error;
  bool partial = false;
  std::string reason;  // for the log and the reply's details; else the error's message
};

// Each key the loaded index holds, with its row, in key order, once.
Result<std::vector<Target>, std::string> retarget(si::SearchIndexState& index, const queries::SoundKeys& keys,
                                                  queries::SoundKeys& missing) {
  auto access = index.read();
  if (!access) return unexpected("rebuild guard poisoned (read): " + access.error());
  std::vector<si::FileKey> file_keys;
  file_keys.reserve(keys.size());
  for (const auto& k : keys) file_keys.push_back({k.library_id, k.file_id});
  auto rows = si::rows_of_sounds(*access, file_keys);
  ORVANE_TRY(rows);
  // Runs parallel to `keys`, duplicates included, so index i below addresses the same sound in
  // both.
  const std::vector<std::optional<std::uint32_t>>& row_of = *rows;
  std::vector<Target> out;
  std::set<queries::SoundKey> seen;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // A repeated key is skipped before its row is looked at, so it appears once in either list.
    // Keys A, B, A with B not indexed give out = {A} and missing = {B}.
    if (!seen.insert(keys[i]).second) continue;
    if (!row_of[i]) {
      missing.push_back(keys[i]);
      continue;
    }
    out.push_back({*row_of[i], {static_cast<std::uint32_t>(keys[i].library_id), keys[i].file_id}});
  }
  return out;
}

std::vector<FailedLibrary> failed_of(const std::vector<mut::LibraryFailure>& failures) {
  std::vector<FailedLibrary> out;
  for (const auto& f : failures) out.push_back({f.library_id, f.message});
  return out;
}

// Adding and removing share one call, with `attach` choosing the direction; the relatives are
// passed on for an add alone. A library that could not be written does not fail the step: it is
// listed in the result beside the record of what was changed.
Result<SoundOpResult, OpFailure> run_tags(SoundUpdateContext& ctx, mut::JournalSession& session, std::uint32_t seq,
                                          const std::vector<Target>& targets, const SoundStep& step) {
  std::vector<mut::SoundTarget> keys;
  for (const auto& t : targets) keys.push_back(t.key);
  const bool attach = step.kind == SoundOpKind::AddTags;
  static const mut::TagLineage kNone;
  auto applied = mut::apply_tag_changes(ctx.db, session, ctx.index, seq, keys, step.tag_ids, attach ? step.relatives : kNone, attach);
  if (!applied) return unexpected(OpFailure{applied.error().error, applied.error().partial, {}});
  return SoundOpResult{step.kind, failed_of(applied->failures), std::move(applied->record)};
}

// Members of a collection: the steps the tree changes use, journalled
// under this run's session.
Result<SoundOpResult, OpFailure> run_members(SoundUpdateContext& ctx, mut::JournalSession& session, std::uint32_t seq,
                                             const SoundStep& step) {
  // A placeholder that either branch below overwrites.
  Result<mut::OpRecord, mut::StepFailure> ran = unexpected(mut::StepFailure{});
  if (step.kind == SoundOpKind::CollectionAdd) {
    // All or nothing: an add that the member cap would cut short fails.
    auto add = mut::collection_add_step(mut::BatchContext{ctx.db, session, ctx.index}, seq, step.collection_id,
                                        step.collection_uuid, step.items);
    ran = add->apply();
  } else {
    // remove_items_step gives back a callable, which is run at once with this run's session and
    // sequence number.
    ran = mut::remove_items_step(ctx.db, step.collection_uuid, step.items)(session, seq);
  }
  if (!ran) {
    log(logging::Level::Warn, "変更系: コレクションの項目の変更に失敗", {{"error", ran.error().message}});
    // The error itself has a fixed wording, and the underlying text goes into `reason`, where
    // roll_back reads it for the log and for recognising a damaged database.
    return unexpected(OpFailure{internal(kMembersFailed), ran.error().partial, ran.error().message});
  }
  return SoundOpResult{step.kind, {}, std::move(*ran)};
}

Result<SoundOpResult, OpFailure> run_rating(SoundUpdateContext& ctx, mut::JournalSession& session, std::uint32_t seq,
                                            const std::vector<Target>& targets, std::uint8_t rating) {
  mut::RatingChangeRequest request;
  for (const auto& t : targets) request.targets.push_back({t.key.file_id, t.key.library_id, t.row});
  request.rating = rating;
  // The targets already carry rows looked up under the lock, so they are handed over as known.
  request.rows_known = true;
  // A library whose old ratings cannot be read is not written: undo could
  // never give them back. It is reported as failed.
  request.unreadable = mut::UnreadableOldRatings::Skip;
  // The journal writes and the index patch come from ctx.steps, so whatever the caller put there
  // is what runs, not necessarily the set from real_sound_update_steps.
  mut::RatingJournalling journalling{mut::Journalling::step(session, seq),
                                     {ctx.steps.put, ctx.steps.commit, ctx.steps.index_ratings}};
  auto changed = mut::change_ratings(ctx.db, ctx.index, request, journalling);
  if (!changed) return unexpected(OpFailure{std::move(changed.error().error), changed.error().partial, {}});
  // Failures come from two places: libraries whose write failed, taken here, and libraries skipped
  // because their old ratings could not be read, appended below.
  SoundOpResult out{SoundOpKind::Rating, failed_of(changed->written.failures), changed->record()};
  // Why each was left out, as the listing knows it (a catalogue found
  // damaged, or held), so the reply words it as such.
  std::optional<std::map<std::uint32_t, infra::database::DbError>> why;
  // Asked only when something was skipped. If the listing itself fails, `why` stays empty and each
  // skipped library gets the general text below.
  if (!changed->skipped_libraries.empty())
    if (auto unavailable = infra::database::unavailable_libraries(ctx.db)) why = std::move(*unavailable);
  for (auto id : changed->skipped_libraries) {
    // The decltype expression merely supplies an iterator of the right type when there is no map;
    // the next line tests `why` before comparing it.
    const auto known = why ? why->find(id) : decltype(why->end()){};
    out.failed.push_back({id, why && known != why->end() ? known->second.display() : "the library's ratings could not be read"});
  }
  return out;
}

// Tells whether a record holds anything to undo. A step can succeed with an empty list, and a run
// made only of such steps ends with its journal cleared and no undo entry. Record kinds not named
// here count as no change.
bool lists_change(const mut::OpRecord& record) {
  if (const auto* t = std::get_if<mut::TagChanges>(&record)) return !t->changes.empty();
  if (const auto* r = std::get_if<mut::Ratings>(&record)) return !r->changes.empty();
  if (const auto* a = std::get_if<mut::CollectionAdd>(&record)) return !a->items.empty();
  if (const auto* m = std::get_if<mut::CollectionRemove>(&record)) return !m->items.empty();
  return false;
}

bool is_member_change(const mut::OpRecord& record) {
  return std::holds_alternative<mut::CollectionAdd>(record) || std::holds_alternative<mut::CollectionRemove>(record);
}

// Takes one made change back: sounds through the run's compensation (the
// index follows), members from the record alone.
Result<void, std::string> take_back(SoundUpdateContext& ctx, const mut::OpRecord& record) {
  if (is_member_change(record)) return mut::compensate_tree_record(ctx.db, record);
  return ctx.steps.compensate(ctx.db, ctx.index, {record});
}

// Newest first; false when one could not be taken back.
bool take_back_all(SoundUpdateContext& ctx, const std::vector<SoundOpResult>& ops, std::vector<std::size_t>* stayed) {
  bool all = true;
  // Counts down without wrapping below zero: three ops are visited as 2, 1, 0. Later steps may
  // have worked on the result of earlier ones, so they must be undone first.
  for (std::size_t i = ops.size(); i-- > 0;) {
    if (auto undone = take_back(ctx, ops[i].record); !undone) {
      log(logging::Level::Error, "変更系: 音の変更の巻き戻しに失敗", {{"step", std::to_string(i)}, {"error", undone.error()}});
      all = false;
      // Inserting at the front turns the downward walk into ascending indices: failures at 2 and
      // then 0 give {0, 2}. The loop goes on after a failure so that as much as possible is taken
      // back.
      if (stayed) stayed->insert(stayed->begin(), i);
    }
  }
  return all;
}

std::vector<mut::OpRecord> records_of(const std::vector<SoundOpResult>& ops) {
  std::vector<mut::OpRecord> out;
  for (const auto& op : ops) out.push_back(op.record);
  return out;
}

}  // namespace

// A FailedLibrary keeps its error as text, so this test and is_busy recognise the cause from the
// wording. Text put into `error` must keep the database's own message for them to work.
bool is_disk_full(const FailedLibrary& failure) { return infra::database::is_disk_full_text(failure.error); }

bool is_busy(const FailedLibrary& failure) { return infra::database::held_database_in(failure.error).has_value(); }

// The empty check matters because std::all_of is true for an empty range: a run with no failed
// library must not be called busy. all_disk_full does the same.
bool all_busy(const std::vector<FailedLibrary>& failures) {
  return !failures.empty() && std::all_of(failures.begin(), failures.end(), [](const FailedLibrary& f) { return is_busy(f); });
}

bool all_disk_full(const std::vector<FailedLibrary>& failures) {
  return !failures.empty() && std::all_of(failures.begin(), failures.end(), [](const FailedLibrary& f) { return is_disk_full(f); });
}

// The option's name without its leading dashes. The fallback after the switch is reached only by a
// value outside the listed kinds; a new kind needs a case here and in log_name.
std::string_view option_name(SoundOpKind kind) {
  switch (kind) {
    case SoundOpKind::RemoveTags: return "remove-tag";
    case SoundOpKind::AddTags: return "add-tag";
    case SoundOpKind::Rating: return "rating";
    case SoundOpKind::CollectionAdd: return "add";
    case SoundOpKind::CollectionRemove: return "remove";
  }
  return "?";
}

std::string_view log_name(SoundOpKind kind) {
  switch (kind) {
    case SoundOpKind::RemoveTags: return "RemoveTags";
    case SoundOpKind::AddTags: return "AddTags";
    case SoundOpKind::Rating: return "Rating";
    case SoundOpKind::CollectionAdd: return "CollectionAdd";
    case SoundOpKind::CollectionRemove: return "CollectionRemove";
  }
  return "?";
}

// Binds each step to its real function. apply_sound_steps calls `begin` first, lets the steps
// journal themselves, and finishes with `mark_applied` or `clear`; `compensate` serves the ways
// back.
SoundUpdateSteps real_sound_update_steps() {
  SoundUpdateSteps s;
  s.begin = [](mut::Db& db) { return mut::begin_journal(db); };
  s.put = [](mut::Db& db, mut::JournalSession& j, std::uint32_t seq, const mut::OpRecord& r) {
    return mut::journal_put_op(db, j, seq, r);
  };
  s.commit = [](mut::Db& db, mut::JournalSession& j, std::uint32_t seq, const mut::OpRecord& r) {
    return mut::journal_commit_op(db, j, seq, r);
  };
  s.mark_applied = [](mut::Db& db, mut::JournalSession& j) {
    return mut::set_journal_state(db, j, mut::JournalState::Applied);
  };
  s.clear = [](mut::Db& db, mut::JournalSession& j) { return mut::clear_journal(db, j); };
  s.index_ratings = [](si::SearchIndexState& index, const std::vector<std::uint32_t>& rows,
                       const std::vector<mut::SoundTarget>& keys, std::uint8_t rating) {
    return mut::patch_written_ratings(index, rows, keys, rating);
  };
  s.compensate = [](mut::Db& db, si::SearchIndexState& index, const std::vector<mut::OpRecord>& records) {
    return mut::compensate_sound_ops(db, index, records);
  };
  return s;
}

Result<SoundUpdateOutcome, MutError> apply_sound_update(SoundUpdateContext& ctx, const queries::SoundKeys& keys,
                                                        const SoundChange& change) {
  // The order is fixed: remove tags, add tags, then rating. A tag given in both lists is therefore
  // removed and then added again. Parts of the change that are empty make no step and so take no
  // sequence number.
  std::vector<SoundStep> steps;
  if (!change.remove_tag_ids.empty()) steps.push_back({SoundOpKind::RemoveTags, keys, change.remove_tag_ids, {}, 0, 0, {}, {}});
  if (!change.add_tag_ids.empty())
    steps.push_back({SoundOpKind::AddTags, keys, change.add_tag_ids, change.relatives, 0, 0, {}, {}});
  if (change.has_rating) steps.push_back({SoundOpKind::Rating, keys, {}, {}, change.rating, 0, {}, {}});
  auto applied = apply_sound_steps(ctx, steps, StepPolicy::KeepWhatWasMade);
  // Keeps the error alone; the step index and rollback details of SoundStepsFailure are filled in
  // by roll_back, which this policy does not reach.
  if (!applied) return unexpected(std::move(applied.error().error));
  return std::move(*applied);
}

// Takes the rebuild lock, maps keys to rows, opens the journal, runs the steps in order, then
// settles the journal and the undo history. Under AllOrNothing the first failure, even of one
// library, undoes everything; under KeepWhatWasMade earlier steps stay and the outcome says where
// the run stopped.
Result<SoundUpdateOutcome, SoundStepsFailure> apply_sound_steps(SoundUpdateContext& ctx, const std::vector<SoundStep>& steps,
                                                               StepPolicy policy) {
  // Builds a failure that names no step, for errors that belong to the run as a whole.
  auto refuse = [](MutError error) { return unexpected(SoundStepsFailure{std::move(error), std::nullopt, {}, {}, {}}); };
  // The guard lives to the end of the function. Rows found by retarget are used by the steps and
  // by compensation, and a rebuild in between could give them to other sounds.
  auto mutation = ctx.index.lock_rebuild();
  if (!mutation) return refuse(mut::mut_internal_error(kUpdateFailed, mutation.error()));

  SoundUpdateOutcome outcome;
  // Each step's keys mapped to the index's rows again, under the mutation lock.
  std::vector<std::vector<Target>> targets(steps.size());
  std::set<queries::SoundKey> missing_seen;
  std::set<std::uint32_t> libraries;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // Collection steps work from their own items and need no rows. Their targets stay empty and
    // they add nothing to `libraries`, which matters for the all_failed count near the end.
    if (steps[i].kind == SoundOpKind::CollectionAdd || steps[i].kind == SoundOpKind::CollectionRemove) continue;
    queries::SoundKeys missing;
    auto mapped = retarget(ctx.index, steps[i].keys, missing);
    if (!mapped) {
      logging::record(logging::Level::Warn, kCli, "CLI: 音の変更の対象の当て直しに失敗", {{"error", mapped.error()}});
      return refuse(internal(kUpdateFailed));
    }
    // Several steps usually carry the same keys, so a sound missing from the index is reported
    // once for the run, not once per step.
    for (const auto& k : missing)
      if (missing_seen.insert(k).second) outcome.not_in_index.push_back(k);
    for (const auto& t : *mapped) libraries.insert(t.key.library_id);
    targets[i] = std::move(*mapped);
  }

  // Opened after the mapping, so a mapping failure can return without leaving a journal to clear.
  auto session = ctx.steps.begin(ctx.db);
  if (!session) return refuse(mut::mut_internal_error(mut::kJournalWriteFailed, session.error()));

  const bool all_or_nothing = policy == StepPolicy::AllOrNothing;
  // All or nothing: every step made so far is taken back and the run fails.
  auto roll_back = [&](std::size_t at, std::string reason, std::vector<FailedLibrary> failed, bool step_stayed,
                       std::optional<MutError> busy = std::nullopt) -> Result<SoundUpdateOutcome, SoundStepsFailure> {
    // Worked out before `failed` is moved into the failure below; afterwards the list would be
    // gone.
    const bool disk_full = all_disk_full(failed);
    // Another program holding what the step wrote is the cause, and the run
    // may be sent again: it is answered as every held file is.
    if (!busy && all_busy(failed)) busy = mut::mut_busy_error(failed.front().error);
    SoundStepsFailure f{internal(kUpdateFailed), at, std::move(reason), std::move(failed), {}};
    // Covers the steps in outcome.ops, which must not include step `at`. What that step left
    // behind is told by `step_stayed`, and appending `at` last keeps the indices ascending.
    const bool all = take_back_all(ctx, outcome.ops, &f.not_rolled_back);
    if (step_stayed) f.not_rolled_back.push_back(at);
    if (!all || step_stayed) {
      log(logging::Level::Error, "変更系: 音の変更の途中で部分状態が残った", {{"step", std::to_string(at)}, {"reason", f.reason}});
      // With a partial state left, earlier undo entries may no longer fit what is stored, so the
      // history is dropped.
      ctx.history.clear();
      f.error = MutError{MutErrorKind::Partial, kPartial, std::nullopt};
      return unexpected(std::move(f));  // the journal stays "applying" for the repair at the next start
    }
    // Reached only when everything was taken back. A failed clear is logged and does not change
    // the answer.
    if (auto cleared = ctx.steps.clear(ctx.db, *session); !cleared)
      log(logging::Level::Warn, "変更系: 巻き戻した音の変更の journal クリアに失敗 (起動時復帰で回収)",
          {{"error", cleared.error().display()}});
    // Nothing stays; a full disk is the cause the user can mend, so it is named.
    f.error = busy         ? std::move(*busy)
              : disk_full ? internal(mut::kDiskFull)
                          : MutError{MutErrorKind::RolledBack, kRolledBack, std::nullopt};
    // A recognised damage replaces just the general rolled-back error; busy and disk full take
    // precedence over it.
    if (auto damaged = mut::mut_damage_error(f.reason); damaged && !disk_full && !busy) f.error = *damaged;
    return unexpected(std::move(f));
  };

  for (std::size_t i = 0; i < steps.size(); ++i) {
    const SoundStep& step = steps[i];
    // Journal numbers start at 1, so step 0 is written as 1. The minimum is taken before narrowing
    // so that a huge index cannot wrap round.
    const auto seq = static_cast<std::uint32_t>(std::min<std::size_t>(i + 1, UINT32_MAX));
    Result<SoundOpResult, OpFailure> ran = unexpected(OpFailure{internal(kUpdateFailed), false, {}});
    switch (step.kind) {
      case SoundOpKind::Rating: ran = run_rating(ctx, *session, seq, targets[i], step.rating); break;
      case SoundOpKind::AddTags:
      case SoundOpKind::RemoveTags: ran = run_tags(ctx, *session, seq, targets[i], step); break;
      case SoundOpKind::CollectionAdd:
      case SoundOpKind::CollectionRemove: ran = run_members(ctx, *session, seq, step); break;
    }
    // A step can succeed while some libraries failed. Under AllOrNothing that counts as a failure
    // of the run; under KeepWhatWasMade the result is kept with its failures listed.
    if (ran && all_or_nothing && !ran->failed.empty()) {
      std::vector<FailedLibrary> failed;
      // A library may be listed more than once, so the first message per id is kept. Failures in
      // libraries 3, 3 and 5 are reported as "2 libraries".
      for (const auto& f : ran->failed)
        if (std::none_of(failed.begin(), failed.end(), [&](const FailedLibrary& seen) { return seen.library_id == f.library_id; }))
          failed.push_back(f);
      log(logging::Level::Warn, "変更系: ライブラリに書けないため全体を巻き戻す", {{"step", std::to_string(i)}, {"libraries", std::to_string(failed.size())}});
      // The step did write to some libraries, so it is taken back here by itself. It is popped
      // again before roll_back, which would otherwise compensate it a second time.
      outcome.ops.push_back(std::move(*ran));
      const bool stayed = !take_back(ctx, outcome.ops.back().record);
      outcome.ops.pop_back();
      std::string reason = "could not write to " + std::to_string(failed.size()) + (failed.size() == 1 ? " library" : " libraries");
      return roll_back(i, std::move(reason), std::move(failed), stayed);
    }
    if (ran) {
      outcome.ops.push_back(std::move(*ran));
      continue;
    }
    if (all_or_nothing) {
      // A held database is kept as its own error, as the caller may simply retry; roll_back puts
      // it ahead of the other causes.
      std::optional<MutError> busy;
      if (ran.error().error.kind == MutErrorKind::Busy) busy = ran.error().error;
      return roll_back(i, ran.error().reason.empty() ? std::string(ran.error().error.message) : ran.error().reason, {},
                       ran.error().partial, std::move(busy));
    }
    // The step failed but left nothing behind. Later steps are not run, and the code after the
    // loop settles the journal for the steps already made.
    if (!ran.error().partial) {
      outcome.stopped = StoppedOp{step.kind, ran.error().error};
      break;
    }
    log(logging::Level::Error, "変更系: 音の変更の途中で部分状態が残った",
        {{"op", std::string(log_name(step.kind))}, {"error", ran.error().error.debug()}});
    ctx.history.clear();
    // The failed step has no record, so the plan built from the finished ones cannot know of it.
    // Tags are therefore marked as changed by hand for each kind but a rating.
    outcome.effects = mut::mutation_broadcast_plan(ctx.index.generation(), records_of(outcome.ops));
    if (step.kind != SoundOpKind::Rating) outcome.effects.tags = true;
    outcome.stopped = StoppedOp{step.kind, MutError{MutErrorKind::Partial, kPartial, std::nullopt}};
    outcome.partial = true;
    return outcome;  // the journal stays "applying" for the repair at the next start
  }

  // No finished step counts as all failed. Otherwise it takes every step failing in as many
  // libraries as the run touches: with libraries {1, 2}, a step failing in both and another
  // failing only in 1 give false. Runs of collection steps alone have no libraries and stay false.
  bool all_failed = outcome.ops.empty();
  if (!all_failed && !libraries.empty()) {
    all_failed = true;
    for (const auto& op : outcome.ops) {
      // A set, because a library listed twice in one step would otherwise be counted twice and
      // could make the step look failed everywhere.
      std::set<std::uint32_t> failed;
      for (const auto& f : op.failed) failed.insert(f.library_id);
      if (failed.size() < libraries.size()) all_failed = false;
    }
  }
  bool changed = false;
  for (const auto& op : outcome.ops) changed = changed || lists_change(op.record);

  if (!changed || all_failed) {
    if (auto cleared = ctx.steps.clear(ctx.db, *session); !cleared)
      log(logging::Level::Warn, "変更系: 何も変わらなかった音の変更の journal クリアに失敗 (起動時復帰で回収)",
          {{"error", cleared.error().display()}});
    // The very first step stopped the run, so its error is the whole answer. In the other cases
    // here the caller gets an outcome with the failed libraries and an empty broadcast plan, and
    // the undo history is left as it was.
    if (outcome.ops.empty() && outcome.stopped) return refuse(outcome.stopped->error);
    outcome.effects = mut::mutation_broadcast_plan(ctx.index.generation(), {});
    outcome.all_failed = all_failed;
    return outcome;
  }

  if (auto marked = ctx.steps.mark_applied(ctx.db, *session); !marked) {
    log(logging::Level::Error, "変更系: 音の変更の完了マークの書込に失敗 — journal 破棄を試行",
        {{"error", marked.error().display()}});
    // A removed journal serves as well as a marked one, since neither leaves an unfinished run for
    // the next start to repair. If the clear works, the run goes on as a success.
    if (auto cleared = ctx.steps.clear(ctx.db, *session); !cleared) {
      log(logging::Level::Error, "変更系: journal 破棄にも失敗 — 同期補償してエラー返却", {{"error", cleared.error().display()}});
      // The journal still says "applying" while the changes are in place, so they are taken back
      // now to make the two agree. The indices are not wanted here, hence the null pointer.
      if (!take_back_all(ctx, outcome.ops, nullptr)) {
        log(logging::Level::Error, "変更系: 音の変更の同期補償に失敗", {});
        ctx.history.clear();
        return refuse(MutError{MutErrorKind::Partial, kPartial, std::nullopt});
      }
      return refuse(internal(mut::kJournalRolledBack));
    }
  }
  // The records are copied, as outcome.ops goes back to the caller with its own. The broadcast
  // plan must be built before they are moved into the history, which takes the whole run as one
  // entry.
  auto records = records_of(outcome.ops);
  outcome.effects = mut::mutation_broadcast_plan(ctx.index.generation(), records);
  ctx.history.set(std::move(records));
  outcome.undo_made = true;
  return outcome;
}

}  // namespace orvane::cli_verbs
