/*
 * Wraps a change made of a single operation in its own journal session. begin_single_mutation
 * stores the predicted record before the caller writes anything; afterwards the caller ends with
 * finish_single_mutation on success, or with one of the two clean-up functions on failure. The
 * undo history is set only once the change stands, and is emptied when a compensation was needed
 * because the journal could not be closed, or when a compensation failed.
 */
#include "domain_mutation/single_mutation.h"

#include "base/logging.h"

namespace orvane::domain::mutation {

namespace {

constexpr std::string_view kLog = "orvane::domain::mutation::journal";

void log(logging::Level level, std::string_view message, const std::string& error) {
  logging::record(level, kLog, message, {{"error", error}});
}

}  // namespace

// A session is returned only if the predicted record is stored under sequence number 1, the number
// finish_single_mutation commits. If that put fails, the opened journal is cleared again first.
Result<JournalSession, MutError> begin_single_mutation(Db& db, const OpRecord& predicted) {
  auto session = begin_journal(db);
  if (!session) return unexpected(mut_internal_error(kJournalWriteFailed, session.error()));
  auto written = journal_put_op(db, *session, 1, predicted);
  if (!written) {
    clear_journal_after_failure(db, *session);
    return unexpected(mut_internal_error(kJournalWriteFailed, written.error()));
  }
  return std::move(*session);
}

// A failed clear is only logged, so the caller can still return its original error.
void clear_journal_after_failure(Db& db, JournalSession& session) {
  auto cleared = clear_journal(db, session);
  if (!cleared) {
    log(logging::Level::Warn, "単発 mutation: 失敗時の journal クリアに失敗 (起動時復帰で回収)",
        cleared.error().display());
  }
}

Result<void, MutError> finish_single_mutation(Db& db, JournalSession session, UndoHistory& history,
                                              OpRecord final_record, const Compensation& compensate) {
  auto committed = journal_commit_op(db, session, 1, final_record);
  if (!committed) {
    // The predicted record stays, uncommitted; it covers the change.
    log(logging::Level::Warn, "単発 mutation: journal commit マークの書込に失敗 (pre-read 差分で継続)",
        committed.error().display());
  }
  // The applied mark is tried even when the commit above failed. If the mark fails, discarding the
  // journal is enough to keep the change; only when that fails as well is the change undone and an
  // error returned.
  auto applied = set_journal_state(db, session, JournalState::Applied);
  if (!applied) {
    log(logging::Level::Error, "単発 mutation: 完了マークの書込に失敗 — journal 破棄を試行", applied.error().display());
    auto cleared = clear_journal(db, session);
    if (!cleared) {
      log(logging::Level::Error, "単発 mutation: journal 破棄にも失敗 — 同期補償してエラー返却",
          cleared.error().display());
      auto undone = compensate();
      if (!undone) log(logging::Level::Error, "単発 mutation: 同期補償に失敗", undone.error());
      // The history is emptied whether or not the undo worked, since its entries may no longer
      // match the stored state.
      history.clear();
      return unexpected(MutError{MutErrorKind::Internal, kJournalRolledBack, std::nullopt});
    }
  }
  history.set({std::move(final_record)});
  return {};
}

void compensate_single_mutation(Db& db, JournalSession session, UndoHistory& history,
                                const Compensation& compensate) {
  // The journal may be cleared only after the undo has succeeded. If the undo fails, the journal
  // is kept, because it still describes a change that is in the database.
  auto undone = compensate();
  if (!undone) {
    log(logging::Level::Error, "単発 mutation: in-memory 失敗後の同期補償に失敗 — journal 温存", undone.error());
    history.clear();
    return;
  }
  auto cleared = clear_journal(db, session);
  if (!cleared) {
    log(logging::Level::Warn, "単発 mutation: 補償後の journal クリアに失敗 (起動時復帰の三面照合で無害)",
        cleared.error().display());
  }
}

}  // namespace orvane::domain::mutation
