#pragma once
// The undo journal in undo.db: the state row and the records of the one
// change in progress or completed last. A change holds a JournalSession from
// its start to its end; every write needs it, so the records of two changes
// can never interleave (a second change waits for the first to end).
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "database/errors.h"
#include "domain_mutation/op_record.h"

namespace orvane::domain::mutation {

using infra::database::Db;
using infra::database::DbError;

enum class JournalState { Applying, Applied, Undoing, Undone, Redoing };
std::string_view journal_state_name(JournalState state);
std::optional<JournalState> journal_state_from_name(std::string_view name);

// Whose words the steps of a change answer and log in: the tree change's
// own, the assistant's organize runs', which name the same failures in
// theirs, or a batch's, whose steps go on past a commit mark they could not
// write (the journal keeps the predicted record).
enum class StepVoice { TreeChange, Organize, Batch };

// The right to write the journal, held for one whole change. Move-only.
class JournalSession {
 public:
  JournalSession(JournalSession&&) noexcept = default;
  JournalSession& operator=(JournalSession&&) noexcept = default;

  StepVoice voice = StepVoice::TreeChange;

 private:
  friend Result<JournalSession, DbError> begin_journal(Db& db);
  friend JournalSession resume_journal(Db& db);
  explicit JournalSession(std::unique_lock<std::mutex> lock) : lock_(std::move(lock)) {}
  std::unique_lock<std::mutex> lock_;
};

// Waits until no other change holds the journal, then deletes the previous
// change's records and sets "applying" in one transaction. On failure the
// journal is as it was and the session is not handed out.
[[nodiscard]] Result<JournalSession, DbError> begin_journal(Db& db);
// The session without writing anything: for undo/redo of the recorded change
// and for the start-up recovery.
JournalSession resume_journal(Db& db);
// What begin_journal writes, for a change that took the session first (so it
// never waits for the journal while holding a catalogue lock).
[[nodiscard]] Result<void, DbError> start_journal(Db& db, JournalSession& session);

// Writes a record before its change (uncommitted; replaces a record of the
// same seq and keeps its undo and redo texts).
[[nodiscard]] Result<void, DbError> journal_put_op(Db& db, JournalSession& session, std::uint32_t seq,
                                                   const OpRecord& record);
// Rewrites the record in its final form, committed.
[[nodiscard]] Result<void, DbError> journal_commit_op(Db& db, JournalSession& session, std::uint32_t seq,
                                                      const OpRecord& record);
// Drops the records of steps that a failed change has already taken back
// while others could not be: the start-up recovery then takes back only what
// is still applied, never a step a second time. One transaction.
[[nodiscard]] Result<void, DbError> journal_forget_ops(Db& db, JournalSession& session,
                                                       const std::vector<std::uint32_t>& seqs);
[[nodiscard]] Result<void, DbError> set_journal_state(Db& db, JournalSession& session, JournalState state);
[[nodiscard]] Result<void, DbError> clear_journal(Db& db, JournalSession& session);

// The part of record `seq` that an undo / redo has reverted or re-applied (or
// is about to): what the start-up recovery reverses after a crash mid-way.
[[nodiscard]] Result<void, DbError> journal_put_undo_payload(Db& db, JournalSession& session, std::uint32_t seq,
                                                             const OpRecord& record);
[[nodiscard]] Result<void, DbError> journal_put_redo_payload(Db& db, JournalSession& session, std::uint32_t seq,
                                                             const OpRecord& record);
// Ends an undo or redo: the undo/redo parts emptied and `state` set, in one
// transaction.
[[nodiscard]] Result<void, DbError> settle_journal(Db& db, JournalSession& session, JournalState state);

struct LoadedJournalOp {
  std::uint32_t seq = 0;
  std::optional<OpRecord> payload;
  std::optional<OpRecord> undo_payload;
  std::optional<OpRecord> redo_payload;
};

struct JournalLoad {
  std::vector<LoadedJournalOp> ops;  // ascending seq
  std::uint32_t unreadable_count = 0;
  // The unreadable texts, kept so a caller can set them aside before clearing.
  std::vector<std::string> unreadable_texts;
};

// Every record, texts restored; an unreadable text is logged (ERROR) and
// counted, never fatal. Errors: the query, or a seq/payload that is not
// stored as the store writes it.
[[nodiscard]] Result<JournalLoad, DbError> load_journal_ops(Db& db);
// Called just before every write of the journal with what is written; the
// crash tests stop the process there. Not for production use: one observer
// for the whole process, set before any change runs.
using JournalWriteObserver = void (*)(std::string_view what);
// A seam: tests count the journal's writes or stop a change at one with it.
void set_journal_write_observer_for_tests(JournalWriteObserver observer);

// The state row, or nothing when there is none. A state that is not one of
// the five known texts is an error (Other "unknown journal state: ...").
[[nodiscard]] Result<std::optional<JournalState>, DbError> read_journal_state(Db& db);
// Whether the journal holds no state row and no operation: nothing to settle
// or to clear.
[[nodiscard]] Result<bool, DbError> journal_is_empty(Db& db);

}  // namespace orvane::domain::mutation
