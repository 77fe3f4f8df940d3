#pragma once
// Runs one change of exactly one record under the journal: the prediction is
// journalled before the change, the final record committed after it and made
// the undo step. When the journal can be neither finished nor cleared, the
// change is rolled back at once with the caller's compensation.
//
//   auto session = begin_single_mutation(db, predicted);   // nothing changed yet
//   ... apply; on failure: clear_journal_after_failure(db, *session) ...
//   ... in-memory follow-up; on failure: compensate_single_mutation(...) ...
//   return finish_single_mutation(db, std::move(*session), history, final_record, undo);
#include <functional>
#include <string>

#include "base/result.h"
#include "database/db.h"
#include "domain_mutation/journal_store.h"
#include "domain_mutation/mut_error.h"
#include "domain_mutation/op_record.h"
#include "domain_mutation/undo_history.h"

namespace orvane::domain::mutation {

// Puts the catalogue (and what depends on it in memory) back as before the change.
using Compensation = std::function<Result<void, std::string>()>;

inline constexpr std::string_view kJournalWriteFailed = "undo journal write failed";
inline constexpr std::string_view kJournalRolledBack = "undo-journal-write-failed (the mutation was rolled back)";

// Errors: Internal "undo journal write failed" (nothing changed).
[[nodiscard]] Result<JournalSession, MutError> begin_single_mutation(Db& db, const OpRecord& predicted);
// After the change itself failed and restored the catalogue. Logs a failure.
void clear_journal_after_failure(Db& db, JournalSession& session);
// Errors: Internal "undo-journal-write-failed (the mutation was rolled back)".
[[nodiscard]] Result<void, MutError> finish_single_mutation(Db& db, JournalSession session, UndoHistory& history,
                                                            OpRecord final_record, const Compensation& compensate);
// After the in-memory follow-up failed: rolls the change back and clears the
// journal; when that fails the journal is kept for the start-up recovery.
void compensate_single_mutation(Db& db, JournalSession session, UndoHistory& history,
                                const Compensation& compensate);

}  // namespace orvane::domain::mutation
