/*
 * Keeps the journal of one multi-step change in undo.db: a single row holding the state, plus a
 * row per step with its record and a committed mark. A change starts with begin_journal, puts each
 * record before its step runs, commits it afterwards, and later moves the state or clears
 * everything. Writers take a JournalSession, which carries the process-wide lock from
 * begin_journal or resume_journal, so two changes cannot mix their rows. Readers take no session
 * and rebuild the state and the records from what was stored.
 */
#include "domain_mutation/journal_store.h"

#include <array>
#include <atomic>

#include "base/clock.h"
#include "base/logging.h"
#include "base/result.h"
#include "database/undo_journal.h"
#include "journal_store_kill_point.h"

namespace orvane::domain::mutation {

using infra::database::Connection;
using infra::database::TransactionKind;
namespace db = infra::database::db;

namespace {

constexpr std::string_view kRecoveryLog = "orvane::domain::batch_journal";
// Indexed by the numeric value of JournalState, so the order must match the enumerators. The words
// are also what the journal row stores: after a rename, a row written earlier reads as an unknown
// state.
constexpr std::array<std::string_view, 5> kStateNames = {"applying", "applied", "undoing", "undone", "redoing"};

std::atomic<JournalWriteObserver> write_observer{nullptr};

// Runs ahead of the database call in each writer, so a kill here leaves undo.db as the previous
// write left it.
void observe(std::string_view what, std::uint32_t seq = 0) {
  kill_at_journal_write_if_asked(what, seq);
  slow_journal_write_if_asked(what);
  // Loaded once, so the null test and the call use the same pointer even if another thread swaps
  // the observer between them.
  if (auto observer = write_observer.load()) observer(what);
}

// One undo.db per process, so one journal lock.
std::mutex& journal_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Shared by the four record writers. The statement must take the step number as ?1 and the
// record's JSON as ?2. A record that fails to serialize returns its error before the observer or
// the database sees anything.
Result<void, DbError> write_op(Db& database, std::string_view sql, std::uint32_t seq, const OpRecord& record) {
  ORVANE_TRY_ASSIGN(auto text, op_record_to_json(record));  // before the lock
  // Passes on the first two words of the statement: "UPDATE journal_ops SET ..." is cut at its
  // second space to "UPDATE journal_ops". The kill point matches these exact words, so a statement
  // that opens differently needs a change there too.
  observe(sql.substr(0, sql.find(' ', sql.find(' ') + 1)), seq);
  return db::with_undo_mut(database, [&](Connection& c) -> Result<void, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare(sql));
    ORVANE_TRY(stmt.bind(1, std::int64_t{seq}));
    ORVANE_TRY(stmt.bind(2, std::string_view(text)));
    ORVANE_TRY(stmt.execute());
    return {};
  });
}

// An absent text and an unreadable one both give nullopt; only the unreadable one is counted and
// has its raw text kept in the load, which is how a caller tells them apart.
std::optional<OpRecord> restore(const std::optional<std::string>& text, JournalLoad& load) {
  if (!text) return std::nullopt;
  auto record = op_record_from_json(*text);
  if (record) return std::move(*record);
  logging::record(logging::Level::Error, kRecoveryLog,
                  "undo.db: journal payload の復元に失敗 (この op は補償できない)", {{"error", record.error()}});
  ++load.unreadable_count;
  load.unreadable_texts.push_back(*text);
  return std::nullopt;
}

}  // namespace

void set_journal_write_observer_for_tests(JournalWriteObserver observer) { write_observer.store(observer); }

std::string_view journal_state_name(JournalState state) { return kStateNames[static_cast<std::size_t>(state)]; }

// The match is exact and case-sensitive; an unknown word gives nullopt, which read_journal_state
// turns into an error.
std::optional<JournalState> journal_state_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kStateNames.size(); ++i) {
    if (kStateNames[i] == name) return static_cast<JournalState>(i);
  }
  return std::nullopt;
}

// The lock is taken before the first write and travels out inside the session. If the start fails,
// the session dies here and frees the lock. The mutex is not recursive, so a thread that already
// holds a session must not call this again.
Result<JournalSession, DbError> begin_journal(Db& database) {
  JournalSession session{std::unique_lock<std::mutex>(journal_mutex())};
  ORVANE_TRY(start_journal(database, session));
  return session;
}

// Restarts the journal under a session already held. Dropping the old steps and setting "applying"
// commit together, so a crash leaves either the old journal whole or a new one without steps.
Result<void, DbError> start_journal(Db& database, JournalSession&) {
  observe("begin");
  return db::with_undo_mut(database, [&](Connection& c) -> Result<void, DbError> {
    ORVANE_TRY_ASSIGN(auto tx, c.begin(TransactionKind::Deferred));
    ORVANE_TRY(c.execute_batch("DELETE FROM journal_ops"));
    // The state lives in the one row with id 1, so the upsert covers both a first run and a
    // journal left from earlier.
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare(
        "INSERT INTO journal (id, state, updated_at) VALUES (1, 'applying', ?1)\n"
        "ON CONFLICT(id) DO UPDATE SET state = 'applying', updated_at = excluded.updated_at"));
    ORVANE_TRY(stmt.bind(1, now_unix_secs()));
    ORVANE_TRY(stmt.execute());
    ORVANE_TRY(tx.commit());
    return {};
  });
}

// Takes the lock but keeps the stored rows, for carrying on with an existing journal;
// begin_journal would delete its steps.
JournalSession resume_journal(Db&) { return JournalSession(std::unique_lock(journal_mutex())); }

// Putting the same seq again replaces the payload and sets committed back to 0, but leaves any
// undo or redo payload in that row.
Result<void, DbError> journal_put_op(Db& db, JournalSession&, std::uint32_t seq, const OpRecord& record) {
  return write_op(db,
                  "INSERT INTO journal_ops (seq, payload, committed) VALUES (?1, ?2, 0)\n"
                  "ON CONFLICT(seq) DO UPDATE SET payload = excluded.payload, committed = 0",
                  seq, record);
}

// A plain update: it touches only a row that journal_put_op made earlier for this seq, and
// replaces its payload with the record as it stands after the step.
Result<void, DbError> journal_commit_op(Db& db, JournalSession&, std::uint32_t seq, const OpRecord& record) {
  return write_op(db, "UPDATE journal_ops SET payload = ?2, committed = 1 WHERE seq = ?1", seq, record);
}

Result<void, DbError> journal_forget_ops(Db& database, JournalSession&, const std::vector<std::uint32_t>& seqs) {
  // An empty list returns before observe, so it does not count as a "forget" write.
  if (seqs.empty()) return {};
  observe("forget");
  return db::with_undo_mut(database, [&](Connection& c) -> Result<void, DbError> {
    ORVANE_TRY_ASSIGN(auto tx, c.begin(TransactionKind::Deferred));
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("DELETE FROM journal_ops WHERE seq = ?1"));
    for (std::uint32_t seq : seqs) {
      // SQLite refuses new bindings on a statement that has been stepped and not reset.
      stmt.reset();
      ORVANE_TRY(stmt.bind(1, static_cast<std::int64_t>(seq)));
      ORVANE_TRY(stmt.execute());
    }
    ORVANE_TRY(tx.commit());
    return {};
  });
}

// Creates the state row if there is none, unlike settle_journal, and leaves the steps untouched.
Result<void, DbError> set_journal_state(Db& database, JournalSession&, JournalState state) {
  observe(journal_state_name(state));
  return db::with_undo_mut(database, [&](Connection& c) -> Result<void, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare(
        "INSERT INTO journal (id, state, updated_at) VALUES (1, ?1, ?2)\n"
        "ON CONFLICT(id) DO UPDATE SET state = excluded.state, updated_at = excluded.updated_at"));
    ORVANE_TRY(stmt.bind(1, journal_state_name(state)));
    ORVANE_TRY(stmt.bind(2, now_unix_secs()));
    ORVANE_TRY(stmt.execute());
    return {};
  });
}

// Both tables are emptied in one transaction, so a crash cannot leave steps without their state;
// afterwards journal_is_empty gives true.
Result<void, DbError> clear_journal(Db& database, JournalSession&) {
  observe("clear");
  return db::with_undo_mut(database, [&](Connection& c) -> Result<void, DbError> {
    ORVANE_TRY_ASSIGN(auto tx, c.begin(TransactionKind::Deferred));
    ORVANE_TRY(c.execute_batch("DELETE FROM journal_ops; DELETE FROM journal;"));
    ORVANE_TRY(tx.commit());
    return {};
  });
}

// On an existing row only undo_payload changes. Without one, the record fills both payloads and
// the step counts as committed: seq 3 with record R becomes (3, R, 1, R).
Result<void, DbError> journal_put_undo_payload(Db& db, JournalSession&, std::uint32_t seq, const OpRecord& record) {
  return write_op(db,
                  "INSERT INTO journal_ops (seq, payload, committed, undo_payload) VALUES (?1, ?2, 1, ?2)\n"
                  "             ON CONFLICT(seq) DO UPDATE SET undo_payload = excluded.undo_payload",
                  seq, record);
}

// Works as journal_put_undo_payload does, but in its own column, so a redo record never overwrites
// an undo record of the same step.
Result<void, DbError> journal_put_redo_payload(Db& db, JournalSession&, std::uint32_t seq, const OpRecord& record) {
  return write_op(db,
                  "INSERT INTO journal_ops (seq, payload, committed, redo_payload) VALUES (?1, ?2, 1, ?2)\n"
                  "             ON CONFLICT(seq) DO UPDATE SET redo_payload = excluded.redo_payload",
                  seq, record);
}

// Drops the undo and redo payloads and sets the final state in one transaction, so the new state
// is never stored beside leftovers of the run. The main payloads and committed marks stay. It only
// updates the state row and does not create one.
Result<void, DbError> settle_journal(Db& database, JournalSession&, JournalState state) {
  observe(journal_state_name(state));
  return db::with_undo_mut(database, [&](Connection& c) -> Result<void, DbError> {
    ORVANE_TRY_ASSIGN(auto tx, c.begin(TransactionKind::Deferred));
    ORVANE_TRY(c.execute_batch("UPDATE journal_ops SET undo_payload = NULL, redo_payload = NULL"));
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("UPDATE journal SET state = ?1, updated_at = ?2 WHERE id = 1"));
    ORVANE_TRY(stmt.bind(1, journal_state_name(state)));
    ORVANE_TRY(stmt.bind(2, now_unix_secs()));
    ORVANE_TRY(stmt.execute());
    ORVANE_TRY(tx.commit());
    return {};
  });
}

// An unreadable record does not drop its step: a row with a broken payload and a good undo_payload
// still yields an op with its seq and undo record, and unreadable_count goes up by one.
Result<JournalLoad, DbError> load_journal_ops(Db& database) {
  auto rows = infra::database::load_journal_ops(database);
  ORVANE_TRY(rows);
  JournalLoad load;
  for (auto& row : *rows) {
    LoadedJournalOp op;
    op.seq = row.seq;
    op.payload = restore(row.payload, load);
    op.undo_payload = restore(row.undo_payload, load);
    op.redo_payload = restore(row.redo_payload, load);
    load.ops.push_back(std::move(op));
  }
  return load;
}

// Looks at both tables, so steps left without a state row still count as a journal that holds
// something.
Result<bool, DbError> journal_is_empty(Db& database) {
  return db::with_undo(database, [&](Connection& c) -> Result<bool, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT EXISTS (SELECT 1 FROM journal) OR EXISTS (SELECT 1 FROM journal_ops)"));
    ORVANE_TRY(stmt.step());
    ORVANE_TRY_ASSIGN(const std::int64_t held, stmt.get_i64(0));
    return held == 0;
  });
}

// No row is a success with an empty optional, which callers must keep apart from the error for a
// state that cannot be read.
Result<std::optional<JournalState>, DbError> read_journal_state(Db& database) {
  return db::with_undo(database, [&](Connection& c) -> Result<std::optional<JournalState>, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT state FROM journal WHERE id = 1"));
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    if (!row) return std::optional<JournalState>{};
    // A state this program does not know may be a change it cannot settle:
    // an error keeps the journal instead of passing for "nothing to do".
    if (stmt.column_type(0) != infra::database::ColumnType::Text)
      return unexpected(DbError::other("unknown journal state (not a text)"));
    ORVANE_TRY_ASSIGN(auto name, stmt.get_text(0));
    auto state = journal_state_from_name(name);
    if (!state) return unexpected(DbError::other("unknown journal state: \"" + name + "\""));
    return state;
  });
}

}  // namespace orvane::domain::mutation
