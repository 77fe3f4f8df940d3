// A change, its undo and its redo are cut short by SIGKILL before each journal
// write in turn; the next start must bring every table back to exactly the
// state before or after the change, as the journal's last state says.
#include <gtest/gtest.h>

#include "domain_mutation/undo_redo.h"
#include "killed_change.h"
#include "mutation_fixture.h"
#include "test_support/temp_dir.h"

namespace orvane::domain::mutation {
namespace {


// The child's work: change, undo, redo.
int change_undo_redo(Db& db) {
  search_index::SearchIndexState index;
  UndoHistory history;
  if (!testing::run_three_record_change(db, index, history)) return 2;
  UndoRedoContext ctx{db, index, history};
  if (!undo_redo(ctx, UndoDirection::Undo)) return 3;
  if (!undo_redo(ctx, UndoDirection::Redo)) return 4;
  return 0;
}

TEST(JournalCrash, EveryJournalTransitionIsRepairedAtTheNextStart) {
  std::string before;
  std::string after;
  int stops = 0;
  for (int stop_at = 1; stop_at < 100; ++stop_at) {
    SCOPED_TRACE("killed before journal write " + std::to_string(stop_at));
    orvane::testing::TempDir tmp;
    const auto dir = tmp.path() / "db";
    {
      auto db = infra::database::testing::open_test_db(dir);
      testing::seed_catalogue(db);
      if (before.empty()) before = testing::dump_catalogue(db);
      infra::database::close_databases(db);
    }
    const auto [status, state] = testing::kill_at_journal_write(dir, stop_at, change_undo_redo);
    ASSERT_TRUE(status == 0 || status == -1) << "child failed with " << status;

    auto db = infra::database::testing::open_test_db(dir);
    const std::string now = testing::dump_catalogue(db);
    if (status == 0) {  // ran to the end: the change stands
      EXPECT_EQ(state, "applied");
      EXPECT_EQ(now, after.empty() ? now : after);
      EXPECT_NE(now, before);
      EXPECT_GE(stops, 10) << "every transition was visited";
      return;
    }
    ++stops;
    const bool change_stands = state == "applied" || state == "undoing";
    if (change_stands) {
      if (after.empty()) after = now;
      EXPECT_EQ(now, after) << "left in " << state;
    } else {
      EXPECT_EQ(now, before) << "left in " << state;
    }
  }
  FAIL() << "the run never completed";
}

}  // namespace
}  // namespace orvane::domain::mutation
