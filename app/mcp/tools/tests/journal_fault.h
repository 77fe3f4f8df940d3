#pragma once
// A journal that can be neither marked finished nor cleared: the state the
// single-change runners answer with "the mutation was rolled back".
#include "database/db.h"

namespace orvane::mcp_tools::testing {

inline void make_journal_unfinishable(infra::database::Db& db) {
  (void)infra::database::db::with_undo_mut(db, [](infra::database::Connection& c) {
    return c.execute_batch(
        "CREATE TRIGGER no_finish_u BEFORE UPDATE ON journal WHEN NEW.state = 'applied' "
        "BEGIN SELECT RAISE(ABORT, 'injected'); END;"
        "CREATE TRIGGER no_finish_i BEFORE INSERT ON journal WHEN NEW.state = 'applied' "
        "BEGIN SELECT RAISE(ABORT, 'injected'); END;"
        "CREATE TRIGGER no_clear BEFORE DELETE ON journal BEGIN SELECT RAISE(ABORT, 'injected'); END;");
  });
}

}  // namespace orvane::mcp_tools::testing
