// A collection the user locked is never deleted by an organize call: not by
// a delete, and not as a merged source with delete_sources, also when the
// lock was set between planning and the write.
#include <gtest/gtest.h>

#include "organize_run_fixture.h"
#include "organize_texts.h"

namespace orvane::domain::organize {
namespace {

using testing::OrganizeRunTest;
using infra::database::testing::core_exec;

TEST_F(OrganizeRunTest, ALockedCollectionSurvivesEveryDeletingOp) {
  struct Case {
    const char* name;
    const char* ops;
  };
  const Case cases[] = {
      {"merge deleting a locked source",
       R"([{"op": "merge", "sources": ["10"], "target": "11", "delete_sources": true, "confirm_token": "tok"}])"},
      {"delete of a locked one", R"([{"op": "delete", "target": "10", "confirm_token": "tok"}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    core_exec(db(), "UPDATE lists SET locked = 1 WHERE id = 10");
    host.tokens.issue("tok", {{"c10", "collection"}});
    const auto state = [&] {
      return rows("SELECT id || ':' || name FROM lists ORDER BY id") +
             rows("SELECT list_id || ':' || file_id FROM list_items ORDER BY list_id, file_id");
    };
    const std::string before = state();
    auto got = run(c.ops);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_FALSE(got->ok) << "a locked collection was deleted";
    EXPECT_EQ(got->code, OrganizeErrorCode::Locked);
    EXPECT_EQ(state(), before) << "nothing of the call is left behind";
    EXPECT_EQ(rows("SELECT CAST(locked AS TEXT) FROM lists WHERE id = 10"), "1\n");
    EXPECT_EQ(journal_state(), "none");
  }
}


// The window locks a collection without waiting for the write gate, so the
// lock can land after the call was planned: the delete reads it again.
TEST_F(OrganizeRunTest, ALockSetAfterPlanningStopsTheDelete) {
  const char* const cases[] = {
      R"([{"op": "merge", "sources": ["10"], "target": "11", "delete_sources": true, "confirm_token": "tok"}])",
      R"([{"op": "delete", "target": "10", "confirm_token": "tok"}])",
  };
  for (const char* ops : cases) {
    SCOPED_TRACE(ops);
    core_exec(db(), "UPDATE lists SET locked = 0 WHERE id = 10");
    host.tokens.issue("tok", {{"c10", "collection"}});
    const auto state = [&] {
      return rows("SELECT id || ':' || name FROM lists ORDER BY id") +
             rows("SELECT list_id || ':' || file_id FROM list_items ORDER BY list_id, file_id");
    };
    const std::string before = state();
    host.after_planning = [&] { core_exec(db(), "UPDATE lists SET locked = 1 WHERE id = 10"); };
    auto got = run(ops);
    host.after_planning = nullptr;
    ASSERT_FALSE(got) << "a collection locked after planning was deleted";
    EXPECT_EQ(got.error().message, texts::kRolledBack);
    EXPECT_EQ(state(), before) << "nothing of the call is left behind";
    EXPECT_EQ(rows("SELECT CAST(locked AS TEXT) FROM lists WHERE id = 10"), "1\n");
  }
}

}  // namespace
}  // namespace orvane::domain::organize
