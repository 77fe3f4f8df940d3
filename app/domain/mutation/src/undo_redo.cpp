/*
 * Undoes or redoes the history's current step one record at a time, and puts a step into words for
 * display. Control runs from checks on the history, through an in-progress mark in the journal, to
 * a loop that applies a record and then journals what was really applied. The applied parts are
 * collected so that a failure part-way can take them back; on success they feed the broadcast plan
 * and are then handed to the history with the undone or redone mark. The text helpers work from
 * the records alone.
 */
#include "domain_mutation/undo_redo.h"

#include <algorithm>
#include <limits>

#include "base/logging.h"
#include "domain_mutation/journal_store.h"

namespace orvane::domain::mutation {

namespace {

constexpr std::string_view kLog = "orvane::domain::mutation::batch";
constexpr std::string_view kRolledBack = "undo-journal-write-failed (the undo/redo was rolled back)";

void log(logging::Level level, std::string_view message, std::vector<logging::Field> fields) {
  logging::record(level, kLog, message, std::move(fields));
}

// Takes back `applied` (in processing order), newest first; false when any fails.
bool compensate(UndoRedoContext& ctx, const std::vector<OpRecord>& applied, UndoDirection direction) {
  // A record that fails does not end the loop, so the remaining ones are still taken back; the
  // caller learns only that something was left over.
  bool all = true;
  for (auto it = applied.rbegin(); it != applied.rend(); ++it) {
    if (!apply_op_record_inverse(ctx.db, ctx.index, *it, opposite(direction), no_pre_apply)) all = false;
  }
  return all;
}

}  // namespace

Result<UndoRedoOutcome, MutError> undo_redo(UndoRedoContext& ctx, UndoDirection direction) {
  const bool undo = direction == UndoDirection::Undo;
  // The journal lock serialises undo/redo with every journalled change.
  JournalSession session = resume_journal(ctx.db);

  // Read after the journal session is taken, so no other journalled change can replace the step
  // between these checks and the work.
  UndoHistory::Step step = ctx.history.current();
  if (undo && !step.exists) return unexpected(MutError{MutErrorKind::NotFound, "undo-nothing", std::nullopt});
  if (undo && step.undone) return unexpected(MutError{MutErrorKind::NotFound, "undo-already-undone", std::nullopt});
  // One answer covers two cases: no step at all, and a step whose change still stands.
  if (!undo && (!step.exists || !step.undone)) {
    return unexpected(MutError{MutErrorKind::NotFound, "redo-nothing", std::nullopt});
  }

  // The mark goes in before the first record is touched, so a run cut short can be told from a
  // finished one. If it cannot be written, no record has changed yet and the call simply ends.
  if (auto marked = set_journal_state(ctx.db, session, undo ? JournalState::Undoing : JournalState::Redoing); !marked) {
    return unexpected(mut_internal_error(kUndoFailed, marked.error()));
  }

  const std::size_t n = step.records.size();
  std::vector<OpRecord> applied;
  std::uint32_t reverted = 0;
  std::uint32_t skipped = 0;
  for (std::size_t k = 0; k < n; ++k) {
    // Undo walks back from the last record: with n = 3, k = 0, 1, 2 gives i = 2, 1, 0. Redo uses i
    // = k.
    const std::size_t i = undo ? n - 1 - k : k;
    // seq counts from 1 and follows the record's place in the step, not the processing order: with
    // n = 3 the first record undone has i = 2 and seq 3. The min keeps the cast from wrapping.
    const auto seq = static_cast<std::uint32_t>(std::min<std::size_t>(i + 1, std::numeric_limits<std::uint32_t>::max()));
    auto put = [&](const OpRecord& part) {
      return undo ? journal_put_undo_payload(ctx.db, session, seq, part)
                  : journal_put_redo_payload(ctx.db, session, seq, part);
    };
    // A failed write of the intent is returned as an error, whereas a failed write of the actual
    // part further down is only logged, since the intent is then already in the journal.
    PreApplyHook intent = [&](const OpRecord& part) -> Result<void, std::string> {
      if (auto written = put(part); !written) return unexpected(written.error().display());
      return {};
    };
    auto outcome = apply_op_record_inverse(ctx.db, ctx.index, step.records[i], direction, intent);
    if (!outcome) {
      // The record that failed is not in `applied`, so this covers only those before it; whether
      // the failed one left something behind is told by `partial`.
      const bool compensated = compensate(ctx, applied, direction);
      if (outcome.error().partial || !compensated) {
        // The data now lies between the two states, so the step can no longer be undone or redone
        // from the history. No settle is written on this path, which leaves the in-progress mark
        // in the journal.
        ctx.history.clear();
        log(logging::Level::Error, "undo/redo: 途中失敗の即時補償にも失敗 — ジャーナルを失効 (起動時復帰に委譲)", {});
        MutError error = outcome.error().error;
        if (!error.echo) error.kind = MutErrorKind::Partial;
        return unexpected(error);
      }
      // The earlier records are back, so the journal returns to its former state: Applied for an
      // undo, Undone for a redo. If that write fails, the caller still gets the error of the
      // record that failed.
      if (auto back = settle_journal(ctx.db, session, undo ? JournalState::Applied : JournalState::Undone); !back) {
        log(logging::Level::Warn, "undo/redo: durable フェーズ復帰の書込に失敗", {{"error", back.error().display()}});
      }
      return unexpected(outcome.error().error);
    }
    // The part really applied replaces the intent; an empty tag record when nothing was.
    if (auto actual = put(outcome->applied ? *outcome->applied : OpRecord{TagChanges{}}); !actual) {
      log(logging::Level::Warn, "undo/redo: 実績 subset の durable 化に失敗 (intent 記録で継続)",
          {{"seq", std::to_string(seq)}, {"error", actual.error().display()}});
    }
    // Moved only after `put` has read it. A record with nothing applied adds no entry here, but
    // its counts are still summed.
    if (outcome->applied) applied.push_back(std::move(*outcome->applied));
    reverted += outcome->reverted;
    skipped += outcome->skipped;
  }

  if (undo) std::reverse(applied.begin(), applied.end());
  if (auto done = settle_journal(ctx.db, session, undo ? JournalState::Undone : JournalState::Applied); !done) {
    log(logging::Level::Error, "undo/redo: durable フェーズ完了の書込に失敗 — journal 破棄を試行",
        {{"error", done.error().display()}});
    // With the journal dropped, no unfinished mark remains, so the call goes on as a success.
    if (auto cleared = clear_journal(ctx.db, session); !cleared) {
      log(logging::Level::Error, "undo/redo: journal 破棄にも失敗 — 同期補償してエラー返却",
          {{"error", cleared.error().display()}});
      if (!compensate(ctx, applied, direction)) {
        ctx.history.clear();
        log(logging::Level::Error, "undo/redo: 同期補償にも失敗 — 起動時ロールバックに委譲", {});
        return unexpected(MutError{MutErrorKind::Partial, kRolledBack, std::nullopt});
      }
      return unexpected(MutError{MutErrorKind::Internal, kRolledBack, std::nullopt});
    }
  }

  UndoRedoOutcome result;
  result.reverted = reverted;
  result.skipped = skipped;
  // Must come before the mark below, which moves `applied` away.
  result.plan = broadcast_plan_from_effects(ctx.index.generation(), mutation_effects(applied), undo);
  const bool marked = undo ? ctx.history.mark_undone(step.generation, std::move(applied))
                           : ctx.history.mark_redone(step.generation, std::move(applied));
  // The data has already changed by now, so a refused mark does not turn the result into an error.
  if (!marked) log(logging::Level::Warn, "undo/redo: epoch 不一致で mark が拒否された (想定外)", {});
  return result;
}

StepCounts count_step_changes(const std::vector<OpRecord>& records) {
  StepCounts counts;
  for (const OpRecord& r : records) {
    // The kinds named here count their entries, so a TagChanges holding 3 changes adds 3, not 1.
    if (const auto* t = std::get_if<TagChanges>(&r)) {
      counts.tags += t->changes.size();
    } else if (const auto* g = std::get_if<Ratings>(&r)) {
      counts.ratings += g->changes.size();
    } else if (const auto* a = std::get_if<CollectionAdd>(&r)) {
      counts.collection_items += a->items.size();
    } else if (const auto* d = std::get_if<CollectionRemove>(&r)) {
      counts.collection_items += d->items.size();
    } else if (const auto* s = std::get_if<SiblingOrder>(&r); !(s && s->rows.empty())) {
      counts.tree += 1;
    }
  }
  return counts;
}

std::string op_kind_label(const StepCounts& counts) {
  std::string out;
  // Zero counts are left out and the comma comes only from the second part on: 1 rating and 3 tags
  // give "1 rating change, 3 tag changes".
  auto part = [&](std::uint64_t n, std::string_view label) {
    if (n == 0) return;
    if (!out.empty()) out += ", ";
    out += std::to_string(n) + " " + std::string(label) + (n == 1 ? "" : "s");
  };
  part(counts.ratings, "rating change");
  part(counts.tags, "tag change");
  part(counts.collection_items, "collection item change");
  part(counts.tree, "tree change");
  return out.empty() ? "no changes" : out;
}

std::string step_operation(const UndoHistory::Step& step, bool with_command_line) {
  const std::string counts = op_kind_label(count_step_changes(step.records));
  // An empty description stands for a change made through MCP. A description is returned word for
  // word only when the caller asks for the command line; otherwise the counts take its place.
  if (step.description.empty()) return "a change made through MCP (" + counts + ")";
  if (with_command_line) return step.description;
  return "a change made on the command line (" + counts + ")";
}

}  // namespace orvane::domain::mutation
