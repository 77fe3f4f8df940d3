// The real program repairs, while it starts, a change that the previous run
// did not live to finish: the catalogue is rolled back and the journal emptied.
#include <gtest/gtest.h>

#include "database/db.h"
#include "domain_mutation/journal_store.h"
#include "test_support/program.h"

namespace orvane::assembly {
namespace {

namespace dbs = infra::database;
namespace mut = domain::mutation;
using orvane::testing::eventually;
using orvane::testing::LoggedProgram;

TEST(HeadlessProgram, AChangeCutShortByACrashIsRolledBackAtTheNextStart) {
  orvane::testing::ProgramProfile p;
  const auto db_dir = p.data / "db_v5";
  {
    auto opened = dbs::open_databases(db_dir, false);
    ASSERT_TRUE(opened) << opened.error().display();
    dbs::db::with_core_mut(*opened, [](dbs::Connection& c) {
      // The row already holds the new value, as if the change had reached the catalogue before the
      // run ended.
      EXPECT_TRUE(c.execute_batch("INSERT INTO lists (uuid, kind, name, query, created_at, updated_at) "
                                  "VALUES ('s1', 'smart', 'Rain', 'changed', 0, 0)"));
    });
    auto session = mut::begin_journal(*opened);
    ASSERT_TRUE(session);
    // The journal entry carries both values, "before" and "changed", and nothing here completes
    // the session, so the next start finds it pending.
    ASSERT_TRUE(mut::journal_put_op(*opened, *session, 1, mut::SmartQueryUpdate{"s1", "before", "changed"}));
    dbs::close_databases(*opened);
  }
  {
    LoggedProgram app(ORVANE_PROGRAM, p.env, p.tmp.path());
    ASSERT_TRUE(eventually([&] { return app.err().find("startup-index-ready を emit") != std::string::npos; }))
        << app.err();
    // Checked without waiting: once the index-ready line is in the log, the recovery line must be
    // there already.
    EXPECT_NE(app.err().find("undo.db クラッシュ復帰を実行しました"), std::string::npos) << app.err();
    EXPECT_EQ(app.finish(SIGTERM), 0) << app.err();
  }
  auto opened = dbs::open_databases(db_dir, false);
  ASSERT_TRUE(opened);
  std::string query;
  dbs::db::with_core(*opened, [&](dbs::Connection& c) {
    auto stmt = c.prepare("SELECT query FROM lists WHERE uuid = 's1'");
    // A failed prepare or a missing row leaves only the lambda. The query then stays empty and the
    // comparison with "before" fails.
    ASSERT_TRUE(stmt && *stmt->step());
    query = *stmt->get_text(0);
  });
  EXPECT_EQ(query, "before");
  auto state = mut::read_journal_state(*opened);
  ASSERT_TRUE(state);
  // Two levels: the assertion above checks that the journal could be read, this one that it holds
  // no pending state.
  EXPECT_FALSE(*state) << "the journal was emptied";
}

}  // namespace
}  // namespace orvane::assembly
