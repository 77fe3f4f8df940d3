/*
 * Runs lists of tree steps as one change and checks the catalogue, the journal state and the undo
 * history afterwards. Steps run in order; when one fails, the steps before it are compensated, and
 * the error names by index those that could not be. A successful change leaves the journal
 * "applied" and one history entry with a record per step, a change without effect or a full
 * rollback leaves it "none", and a partial one leaves it "applying". Many tests first put a
 * WatchSet into the history as a marker, to see whether the previous undo step survives.
 */
#include <gtest/gtest.h>

#include <functional>

#include "domain_mutation/node_steps.h"
#include "domain_mutation/tree_change.h"
#include "domain_mutation/undo_redo.h"
#include "mutation_fixture.h"
#include "test_support/log_capture.h"

namespace orvane::domain::mutation {
namespace {

using infra::database::testing::core_exec;
using testing::MutationTest;

class TreeChange : public MutationTest {
 protected:
  // Each call builds a new state around the fixture's database, index and history. The steps are
  // moved in, so a second run needs a newly built list.
  Result<TreeChangeOutcome, TreeChangeError> run(std::vector<TreeStep> steps) {
    return run_tree_change(TreeChangeState{db(), index, history}, std::move(steps), true);
  }
  // The members of collection 10 as "library:file" lines in list order. The extra sort keys make
  // the output stable when positions are equal.
  std::string members() {
    return testing::core_rows(db(), "SELECT library_id || ':' || file_id FROM list_items WHERE list_id = 10 "
                                    "ORDER BY position, added_at, file_id");
  }
  // A step that touches nothing and fails. With partial set it claims to have left something
  // behind, which the runner must then report as unrecovered. The flag is captured by value
  // because the step runs after this function has returned.
  TreeStep failing_step(bool partial) {
    return [partial](JournalSession&, std::uint32_t) -> Result<OpRecord, StepFailure> {
      return unexpected(StepFailure{"boom", {}, partial});
    };
  }
};

TEST_F(TreeChange, MemberStepsBecomeOneUndoableChange) {
  history.set({WatchSet{"x", false, true}});
  auto empty = run({});
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->changed);
  EXPECT_EQ(journal_state(), "none");
  EXPECT_EQ(history.current().records.size(), 1u) << "no steps leave the undo step alone";

  // The member sits at position 5 before the change, so the later comparison with the dump also
  // covers its old place.
  core_exec(db(), "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES (10, 2, 2, 5, 5)");
  const std::string with_member = dump();
  std::vector<TreeStep> steps;
  // Both steps name a key twice. The add must yield one 1:1 row, and the removal must not stumble
  // over its second 2:2.
  steps.push_back(add_items_step(db(), "c10", {{1, 1}, {1, 2}, {1, 1}}));
  steps.push_back(remove_items_step(db(), "c10", {{2, 2}, {2, 2}}));
  auto done = run(std::move(steps));
  ASSERT_TRUE(done) << done.error().error.debug();
  EXPECT_TRUE(done->changed);
  EXPECT_TRUE(done->summary.collections);
  EXPECT_EQ(members(), "1:1\n1:2\n");
  EXPECT_EQ(journal_state(), "applied");
  // Two records in one entry, one for each step, so a single undo takes both steps back.
  ASSERT_EQ(history.current().records.size(), 2u);

  UndoRedoContext ctx{db(), index, history};
  ASSERT_TRUE(undo_redo(ctx, UndoDirection::Undo));
  EXPECT_EQ(dump(), with_member) << "undo puts the removed member back at its place";
}

TEST_F(TreeChange, AChangeThatChangesNothingKeepsThePreviousUndoStep) {
  history.set({WatchSet{"x", false, true}});
  std::vector<TreeStep> steps;
  // Collection c10 starts empty, so the step succeeds but removes no row.
  steps.push_back(remove_items_step(db(), "c10", {{1, 1}}));
  auto done = run(std::move(steps));
  ASSERT_TRUE(done);
  EXPECT_FALSE(done->changed);
  EXPECT_EQ(journal_state(), "none");
  EXPECT_TRUE(std::holds_alternative<WatchSet>(history.current().records.at(0)));

  std::vector<TreeStep> again;
  again.push_back(remove_items_step(db(), "c10", {{1, 1}}));
  // The second runner must keep the same rule: without a changed row, the WatchSet marker stays
  // the step that undo would take back.
  ASSERT_TRUE(run_tree_change_journaled(db(), history, std::move(again), "failed to remove items from the collection"));
  EXPECT_TRUE(std::holds_alternative<WatchSet>(history.current().records.at(0))) << "the MCP runner too";
  EXPECT_EQ(journal_state(), "none");
}

TEST_F(TreeChange, AFailingStepRollsBackTheStepsBeforeIt) {
  struct Case {
    bool partial;
    MutErrorKind kind;
    std::string journal;
    std::vector<std::size_t> not_rolled_back;
  };
  // The failing step has index 1. If it fails cleanly, step 0 is compensated, the journal is
  // cleared and the old undo step stays. If it fails partially, step 0 is still compensated, but
  // index 1 is reported, the journal stays "applying" and the history is emptied.
  const Case cases[] = {
      {false, MutErrorKind::RolledBack, "none", {}},
      {true, MutErrorKind::Partial, "applying", {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.partial ? "partial" : "clean");
    // Set anew in each pass, so that the check on history.exists starts from a history that has an
    // entry.
    history.set({WatchSet{"x", false, true}});
    std::vector<TreeStep> steps;
    steps.push_back(add_items_step(db(), "c10", {{1, 3}}));
    steps.push_back(failing_step(c.partial));
    // Comes after the failing step, so it must not run: a 2:1 in members() would show that it did.
    steps.push_back(add_items_step(db(), "c10", {{2, 1}}));
    auto r = run(std::move(steps));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().error.kind, c.kind);
    ASSERT_TRUE(r.error().failure);
    EXPECT_EQ(r.error().failure->step, 1u);
    EXPECT_EQ(r.error().failure->unrecovered_steps, c.not_rolled_back);
    EXPECT_EQ(members(), "") << "the first step was taken back";
    EXPECT_EQ(journal_state(), c.journal);
    EXPECT_EQ(history.current().exists, !c.partial);
  }
}

// A step is taken back only while the tree is as it left it: what the user
// changed meanwhile stays, and the change says it is partly applied.
TEST_F(TreeChange, ANodeChangedMeanwhileIsNotTakenBack) {
  history.set({WatchSet{"x", false, true}});
  std::vector<TreeStep> steps;
  steps.push_back(node_create_step(db(), "collection_folder", "nf", "New folder", std::nullopt, std::nullopt));
  // Stands for an outside edit between two steps. It reports success with an empty record, so
  // compensation has nothing of its own to take back here, and only step 0 can end up unrecovered.
  steps.push_back([this](JournalSession&, std::uint32_t) -> Result<OpRecord, StepFailure> {
    // Meanwhile a collection lands in the new folder.
    core_exec(db(), "INSERT INTO lists (id, uuid, kind, name, parent_folder_id, created_at, updated_at) "
                    "SELECT 20, 'c20', 'collection', 'Inside', id, 0, 0 FROM list_folders WHERE uuid = 'nf'");
    return OpRecord{TagChanges{}};
  });
  steps.push_back(failing_step(false));
  orvane::testing::LogCapture log;
  auto r = run(std::move(steps));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().error.kind, MutErrorKind::Partial);
  ASSERT_TRUE(r.error().failure);
  // Deleting the folder would strand the collection now inside it, so step 0 is left in place and
  // named in the error.
  EXPECT_EQ(r.error().failure->unrecovered_steps, std::vector<std::size_t>{0});
  EXPECT_EQ(log.count("created item has contents now; cannot compensate"), 1u) << log.text();
  EXPECT_EQ(testing::core_rows(db(), "SELECT name FROM list_folders WHERE uuid = 'nf'"), "New folder\n");
  EXPECT_EQ(testing::core_rows(db(), "SELECT name FROM lists WHERE uuid = 'c20'"), "Inside\n");
  // An organize call asking the same takes it back no more, in its own words.
  auto organize = compensate_tree_record(db(), NodeCreate{"collection_folder", "nf", "New folder", {}, {}, {}},
                                         StepVoice::Organize);
  ASSERT_FALSE(organize);
  EXPECT_EQ(organize.error(), "created node has contents now; cannot compensate");
}

// The same for a move, a deletion and a watch switch: each is taken back only
// while the catalogue is as the step left it, else the change is partly
// applied with that step named, never "rolled back".
TEST_F(TreeChange, AMoveADeletionOrAWatchSwitchChangedMeanwhileIsNotTakenBack) {
  core_exec(db(), "INSERT INTO list_folders (id, uuid, name, sort_order, created_at) VALUES (5, 'f5', 'Folder', 0, 0)");
  struct Case {
    const char* what;
    std::function<std::vector<TreeStep>()> steps;
    std::string meanwhile;  // SQL run after the step, before the failure
    std::string refusal;    // logged for the step not taken back
    std::string after;      // SQL whose rows show the step's effect stays
    std::string rows;
  };
  // The steps are stored as functions, so each list is built only when its case runs. The second
  // case moves c10 into f5, then empties and deletes f5, so the collection is no longer where the
  // move put it. The third switches the flag back to 0, so compensation no longer finds the 1 it
  // wrote.
  const Case cases[] = {
      {"a deleted collection whose uuid was made again meanwhile",
       [&] { return std::vector<TreeStep>{node_delete_step(db(), "collection", "c10")}; },
       "INSERT INTO lists (id, uuid, kind, name, created_at, updated_at) VALUES (30, 'c10', 'collection', 'Again', 0, 0)",
       "deleted node could not be restored (same uuid already exists?)",
       "SELECT id || ':' || name FROM lists WHERE uuid = 'c10'", "30:Again\n"},
      {"a collection moved into a folder deleted meanwhile",
       [&] { return node_move_steps(db(), "collection", "c10", std::string("f5"), 0); },
       "UPDATE lists SET parent_folder_id = NULL WHERE parent_folder_id = 5; DELETE FROM list_folders WHERE uuid = 'f5'",
       "node move could not be reverted (identity or parent changed)",
       "SELECT '' || COUNT(*) FROM list_folders WHERE uuid = 'f5'", "0\n"},
      {"realtime updates switched back meanwhile",
       [&] { return std::vector<TreeStep>{watch_flag_step(db(), lib_uuid(1), true)}; },
       "UPDATE libraries SET watch_enabled = 0 WHERE id = 1", "the realtime-updates setting changed since it was applied",
       "SELECT '' || watch_enabled FROM libraries WHERE id = 1", "0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    history.set({WatchSet{"x", false, true}});
    std::vector<TreeStep> steps = c.steps();  // the last one is the step under test
    // A move may come as several steps, and the one under test is the last of them. Its index is
    // taken before the outside edit and the failing step are appended, because the error reports
    // indexes into the full list.
    const std::size_t tested = steps.size() - 1;
    steps.push_back([&](JournalSession&, std::uint32_t) -> Result<OpRecord, StepFailure> {
      core_exec(db(), c.meanwhile);
      return OpRecord{TagChanges{}};
    });
    steps.push_back(failing_step(false));
    // A new capture for each case, so the count of 1 can't include a refusal logged by an earlier
    // one.
    orvane::testing::LogCapture log;
    auto r = run(std::move(steps));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().error.kind, MutErrorKind::Partial) << r.error().error.debug();
    ASSERT_TRUE(r.error().failure);
    EXPECT_EQ(r.error().failure->unrecovered_steps, std::vector<std::size_t>{tested});
    EXPECT_EQ(log.count(c.refusal), 1u) << log.text();
    EXPECT_EQ(testing::core_rows(db(), c.after), c.rows);
    EXPECT_EQ(journal_state(), "applying") << "kept for the start-up recovery";
    // The partial change left its journal behind on purpose. It is cleared here so that the next
    // case does not start on top of it.
    JournalSession left = resume_journal(db());
    ASSERT_TRUE(clear_journal(db(), left));
  }
}

// A removal that takes fewer members than it read says so in the log, and
// goes on; a member asked for twice is no difference.
TEST_F(TreeChange, ARemovalThatTakesFewerMembersThanItReadIsLogged) {
  const std::string said = "batch: コレクション除去件数がスナップショットと不一致 (write gate 下では想定外)";
  core_exec(db(), "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES "
                  "(10, 1, 1, 1, 1), (10, 1, 2, 2, 2), (10, 1, 3, 3, 3)");
  {
    orvane::testing::LogCapture log;
    std::vector<TreeStep> steps;
    // Two requests for 1:1 are one distinct member and one deleted row, so the numbers agree and
    // nothing is logged. The enclosing block ends this capture before the next one begins.
    steps.push_back(remove_items_step(db(), "c10", {{1, 1}, {1, 1}}));
    ASSERT_TRUE(run(std::move(steps)));
    EXPECT_EQ(log.count(said), 0u) << log.text();
  }
  // RAISE(IGNORE) drops the deletion of file 2 without an error. The step then reads two members
  // but deletes one, which is the mismatch to be logged.
  core_exec(db(), "CREATE TRIGGER keep_two BEFORE DELETE ON list_items WHEN OLD.file_id = 2 BEGIN SELECT RAISE(IGNORE); END");
  orvane::testing::LogCapture log;
  std::vector<TreeStep> steps;
  steps.push_back(remove_items_step(db(), "c10", {{1, 2}, {1, 3}}));
  ASSERT_TRUE(run(std::move(steps)));
  EXPECT_EQ(log.count(said), 1u) << log.text();
  EXPECT_EQ(members(), "1:2\n");
}

TEST_F(TreeChange, TheMemberCapIsReportedNotSilent) {
  // The recursive query numbers the rows 1 to 19999, leaving room for exactly one more member. Of
  // the two added next, the first makes 20000 and the second is turned away.
  core_exec(db(), "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 19999) "
                  "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) "
                  "SELECT 10, 9, i, i, 0 FROM n");
  // Shared with the step, which is moved into the runner, so the test can still read the outcome
  // after the run.
  auto report = std::make_shared<AddOutcome>();
  std::vector<TreeStep> steps;
  steps.push_back(add_items_step(db(), "c10", {{1, 1}, {1, 2}}, report));
  auto done = run_tree_change_journaled(db(), history, std::move(steps), "failed to add");
  ASSERT_TRUE(done) << done.error().debug();
  EXPECT_TRUE(report->limit_exceeded);
  EXPECT_EQ(report->added, 1u);
  EXPECT_EQ(std::get<CollectionAdd>(done->at(0)).items.size(), 1u) << "the record lists what was really added";
}

TEST_F(TreeChange, ReordersAreUndoneToTheOldOrderAndTheSameOrderRecordsNothing) {
  ASSERT_TRUE(add_collection_items_checked(db(), 10, {{1, 1}, {1, 2}, {2, 1}}, std::nullopt));
  std::vector<TreeStep> steps;
  // Naming some of the members moves those to the front, and the others follow in their old order:
  // 1:1, 1:2, 2:1 becomes 2:1, 1:1, 1:2.
  steps.push_back(item_order_step(db(), "c10", {{2, 1}}));
  auto moved = run(std::move(steps));
  ASSERT_TRUE(moved) << moved.error().error.debug();
  EXPECT_EQ(members(), "2:1\n1:1\n1:2\n");

  UndoRedoContext ctx{db(), index, history};
  ASSERT_TRUE(undo_redo(ctx, UndoDirection::Undo));
  EXPECT_EQ(members(), "1:1\n1:2\n2:1\n");
  ASSERT_TRUE(undo_redo(ctx, UndoDirection::Redo));
  EXPECT_EQ(members(), "2:1\n1:1\n1:2\n");

  std::vector<TreeStep> same;
  // The list already begins with 2:1, 1:1, so putting these in front moves nothing and the change
  // counts as unchanged.
  same.push_back(item_order_step(db(), "c10", {{2, 1}, {1, 1}}));
  auto unchanged = run(std::move(same));
  ASSERT_TRUE(unchanged);
  EXPECT_FALSE(unchanged->changed);

  auto shuffled = shuffle_item_keys(db(), {{1, 1}, {1, 1}, {2, 1}});
  ASSERT_TRUE(shuffled);
  // The shuffled order is random, so the check counts the copies instead of comparing positions.
  EXPECT_EQ(std::count(shuffled->begin(), shuffled->end(), ItemKey{1, 1}), 2) << "duplicates are kept";
}

TEST_F(TreeChange, RemovingMembersIsOneUndoStepAndALockedCollectionRefuses) {
  ASSERT_TRUE(add_collection_items_checked(db(), 10, {{1, 1}, {1, 2}, {2, 1}}, std::nullopt));
  // 1:2 counts once although it is asked for twice, and 7:7 is not a member and is passed over.
  // One of three members goes, so two remain.
  auto removed = remove_items_journaled(db(), history, 10, {{1, 2}, {1, 2}, {7, 7}});
  ASSERT_TRUE(removed) << removed.error().debug();
  EXPECT_EQ(removed->removed, 1u);
  EXPECT_EQ(removed->remaining, 2u);
  UndoRedoContext ctx{db(), index, history};
  ASSERT_TRUE(undo_redo(ctx, UndoDirection::Undo));
  // 1:2 returns between its neighbours, not at the end of the list.
  EXPECT_EQ(members(), "1:1\n1:2\n2:1\n");

  core_exec(db(), "UPDATE lists SET locked = 1 WHERE id = 10");
  auto locked = remove_items_journaled(db(), history, 10, {{1, 1}});
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().kind, MutErrorKind::Locked);
}

}  // namespace
}  // namespace orvane::domain::mutation
