/*
 * Runs a batch of four different steps against a seeded catalogue and checks that it behaves as
 * one unit: a late failure takes the earlier steps back, and one undo reverses the whole batch.
 * The fixture's `run` begins the journal, builds the steps in a fixed order and, on success,
 * stores the records in the history, which the undo calls depend on. Comparing `dump()` before and
 * after is how the tests show that nothing was left changed.
 */
#include <gtest/gtest.h>

#include "domain_mutation/batch_steps.h"
#include "domain_mutation/undo_redo.h"
#include "mutation_fixture.h"
#include "test_support/log_capture.h"

namespace orvane::domain::mutation {
namespace {

using infra::database::testing::core_exec;
using testing::MutationTest;

class BatchSteps : public MutationTest {
 protected:
  // Tag B on two sounds, rating 5 on every member of collection 10, two
  // members in, then the member at `remove_at` out.
  Result<std::vector<OpRecord>, BatchFailure> run(std::uint32_t remove_at) {
    auto session = begin_journal(db());
    EXPECT_TRUE(session);
    BatchContext ctx{db(), *session, index};
    std::vector<std::unique_ptr<BatchStep>> steps;
    steps.push_back(tag_changes_step(ctx, 1, std::vector<SoundTarget>{{1, 1}, {2, 2}}, {2}, {}, true));
    // Runs before the add step, so it rates only the members the collection already had.
    steps.push_back(ratings_step(ctx, 2, std::uint32_t{10}, 5));
    // 1:3 is given twice but makes one member, so two are added and not three.
    steps.push_back(collection_add_step(ctx, 3, 10, "c10", {{1, 3}, {2, 1}, {1, 3}}));
    steps.push_back(collection_remove_step(ctx, 4, 10, "c10", {remove_at}));
    auto done = run_batch_steps(steps);
    if (done) {
      // Both calls are needed for a later undo: the journal is marked as applied and the history
      // gets the step. Without the second, undo_redo would answer "undo-nothing".
      EXPECT_TRUE(set_journal_state(db(), *session, JournalState::Applied));
      history.set(*done);
    }
    return done;
  }
};

TEST_F(BatchSteps, AFailingStepLeavesEveryTableAsBefore) {
  core_exec(db(), "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES (10, 1, 2, 1024, 1)");
  const std::string before = dump();
  // The collection has three members by then, so 9 is past the end. The removal is the last step,
  // which means three steps have already written and must be taken back.
  auto failed = run(9);
  ASSERT_FALSE(failed);
  // The failing step is counted from 0 here, while the same step was built with the number 4.
  EXPECT_EQ(failed.error().step, 3u);
  EXPECT_EQ(failed.error().message, "position out of range (positions are 1-based display order)");
  EXPECT_FALSE(failed.error().partial);
  EXPECT_EQ(dump(), before);
}

// The collection holds 1:2, then the batch adds 1:3 and 2:1: positions 1 to 3.
TEST_F(BatchSteps, APositionCountsFromOneToTheLastMember) {
  core_exec(db(), "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES (10, 1, 2, 1024, 1)");
  const std::string before = dump();
  struct Case {
    std::uint32_t position;
    bool taken;
  };
  // 1 and 3 are the first and last valid positions, 0 and 4 their neighbours outside. Each round
  // ends with the tables as they began, by refusal or by undo, so the next one starts from the
  // same three members.
  for (const Case c : {Case{0, false}, Case{1, true}, Case{3, true}, Case{4, false}}) {
    SCOPED_TRACE(c.position);
    auto done = run(c.position);
    ASSERT_EQ(static_cast<bool>(done), c.taken);
    if (!done) {
      EXPECT_EQ(done.error().message, "position out of range (positions are 1-based display order)");
      EXPECT_EQ(dump(), before);
      continue;
    }
    // Index 3 is the removal, as the records come in step order.
    const auto& removed = std::get<CollectionRemove>(done->at(3)).items;
    ASSERT_EQ(removed.size(), 1u);
    // Display order: the member already there, then the two added.
    EXPECT_EQ(removed[0].file_id, c.position == 1 ? 2 : 1);
    EXPECT_EQ(removed[0].library_id, c.position == 1 ? 1u : 2u);
    UndoRedoContext ctx{db(), index, history};
    ASSERT_TRUE(undo_redo(ctx, UndoDirection::Undo));
    EXPECT_EQ(dump(), before);
  }
}

// A commit mark that cannot be written leaves the predicted record in the
// journal: every kind of step says so in the batch's words and goes on.
TEST_F(BatchSteps, ACommitMarkThatCannotBeWrittenIsLoggedAndTheBatchGoesOn) {
  core_exec(db(), "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES (10, 1, 2, 1024, 1)");
  infra::database::db::with_undo_mut(db(), [](infra::database::Connection& c) {
    // Only updates of `committed` are refused. Inserts into journal_ops still work, so the
    // predicted records get in and just the mark after them fails.
    ASSERT_TRUE(c.execute_batch("CREATE TRIGGER no_commit BEFORE UPDATE OF committed ON journal_ops "
                                "BEGIN SELECT RAISE(ABORT, 'injected'); END"));
  });
  orvane::testing::LogCapture log;
  auto done = run(1);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(done->size(), 4u);
  // One line for each of the four steps.
  EXPECT_EQ(log.count("orvane::domain::mutation::batch: batch: journal commit マークの書込に失敗 (pre-read 差分で継続) "
                      "seq="),
            4u)
      << log.text();
  // These are wordings from outside the batch; finding one would mean a step logged its failure in
  // the wrong words or twice.
  EXPECT_EQ(log.count("変更系: journal commit"), 0u) << log.text();
  EXPECT_EQ(log.count("木の変更"), 0u) << log.text();
}

TEST_F(BatchSteps, ABatchIsOneUndoStep) {
  core_exec(db(), "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES (10, 1, 2, 1024, 1)");
  const std::string before = dump();
  auto done = run(1);
  ASSERT_TRUE(done) << done.error().message;
  // Just one change, though the collection grows to three: the sounds added by the third step come
  // too late to be rated.
  EXPECT_EQ(std::get<Ratings>(done->at(1)).changes, (std::vector<RatingChange>{{1, 2, 2, 5}}));
  EXPECT_EQ(std::get<CollectionAdd>(done->at(2)).items.size(), 2u);
  EXPECT_NE(dump().find("rating 1:2=5"), std::string::npos);
  EXPECT_EQ(dump().find("item 10:1:2"), std::string::npos) << "position 1 was file 1:2";

  UndoRedoContext ctx{db(), index, history};
  ASSERT_TRUE(undo_redo(ctx, UndoDirection::Undo));
  EXPECT_EQ(dump(), before);
}

}  // namespace
}  // namespace orvane::domain::mutation
