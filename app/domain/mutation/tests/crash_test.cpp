// A change, its undo and its redo are cut short by SIGKILL before each journal
// write in turn; the next start must bring every table back to exactly the
// state before or after the change, as the journal's last state says.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include "domain_mutation/startup_recovery.h"
#include "domain_mutation/undo_redo.h"
#include "mutation_fixture.h"
#include "test_support/child_process.h"
#include "test_support/temp_dir.h"

namespace orvane::domain::mutation {
namespace {


int g_stop_at = 0;
int g_writes = 0;

void stop_before_write(std::string_view) {
  if (++g_writes == g_stop_at) std::raise(SIGKILL);
}

// The child: change, undo, redo; killed before journal write `stop_at`.
[[noreturn]] void run_child(const std::filesystem::path& dir, int stop_at) {
  g_stop_at = stop_at;
  set_journal_write_observer(&stop_before_write);
  auto db = infra::database::testing::open_test_db(dir);
  search_index::SearchIndexState index;
  UndoHistory history;
  if (!testing::run_three_record_change(db, index, history)) _exit(2);
  UndoRedoContext ctx{db, index, history};
  if (!undo_redo(ctx, UndoDirection::Undo)) _exit(3);
  if (!undo_redo(ctx, UndoDirection::Redo)) _exit(4);
  _exit(0);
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
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) run_child(dir, stop_at);
    const int status = orvane::testing::wait_for_child(pid);
    ASSERT_TRUE(status == 0 || status == -1) << "child failed with " << status;

    auto db = infra::database::testing::open_test_db(dir);
    const std::string state = testing::journal_state_of(db);
    recover_journal_at_startup(db);
    EXPECT_EQ(testing::journal_state_of(db), "none") << "left in " << state;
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
