/*
 * Loads the undo journal as one list in ascending seq order, inside with_undo; the first prepare,
 * step or column error ends the load, so a partial list is never returned.
 */
#include "database/undo_journal.h"
#include "base/result.h"


namespace orvane::infra::database {

Result<std::vector<JournalOpRow>, DbError> load_journal_ops(Db& db) {
  return db::with_undo(db, [](Connection& c) -> Result<std::vector<JournalOpRow>, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare(
        "SELECT seq, payload, undo_payload, redo_payload FROM journal_ops ORDER BY seq ASC"));
    std::vector<JournalOpRow> rows;
    for (;;) {
      ORVANE_TRY_ASSIGN(bool more, stmt.step());
      if (!more) break;
      JournalOpRow row;
      ORVANE_TRY_ASSIGN(row.seq, stmt.get_u32(0));
      ORVANE_TRY_ASSIGN(row.payload, stmt.get_text(1));
      // The two inverse payloads go through the optional getter, while seq and payload above are
      // required.
      ORVANE_TRY_ASSIGN(row.undo_payload, stmt.get_opt_text(2));
      ORVANE_TRY_ASSIGN(row.redo_payload, stmt.get_opt_text(3));
      rows.push_back(std::move(row));
    }
    return rows;
  });
}

}  // namespace orvane::infra::database
