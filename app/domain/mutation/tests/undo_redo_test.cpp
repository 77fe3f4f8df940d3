/*
 * Applies one change made of tag, rating and collection records, then undoes and redoes it and
 * compares the whole state as text. The tests that use the database share one pattern: make the
 * change, alter something if the case needs it, call run(), then check the dump, the journal and
 * the step in the history. One test also follows the live search index through the same steps. The
 * last two tests need no database and check how records are counted, worded and turned into
 * announcements.
 */
#include <gtest/gtest.h>

#include "domain_mutation/mutation_effects.h"
#include "domain_mutation/undo_redo.h"
#include "domain_search_testing/db_index_feeder.h"
#include "mutation_fixture.h"
#include "search_index/column_store.h"
#include "search_index/format_index.h"
#include "search_index/live_reads.h"

namespace orvane::domain::mutation {
namespace {

using testing::MutationTest;
using infra::database::testing::lib_exec;
using infra::database::testing::lib_uuid;
using infra::database::testing::core_exec;

class UndoRedo : public MutationTest {
 protected:
  // The context is built anew for each call, so whatever links an undo to a later redo lives in
  // the database, the index and the history.
  Result<UndoRedoOutcome, MutError> run(UndoDirection direction) {
    UndoRedoContext ctx{db(), index, history};
    return undo_redo(ctx, direction);
  }
};

TEST_F(UndoRedo, UndoRedoUndoOfThreeRecordsRestoresEachStateExactly) {
  const std::string before = dump();
  ASSERT_TRUE(testing::run_three_record_change(db(), index, history));
  const std::string after = dump();
  // If the change did nothing, the comparisons with `before` and `after` would prove nothing.
  ASSERT_NE(before, after);

  auto undone = run(UndoDirection::Undo);
  ASSERT_TRUE(undone) << undone.error().debug();
  EXPECT_EQ(undone->reverted, 6u);  // 2 tags, 2 ratings, 2 members
  EXPECT_EQ(undone->skipped, 0u);
  EXPECT_EQ(dump(), before);
  EXPECT_EQ(journal_state(), "undone");
  EXPECT_EQ(open_parts(), 0);
  // The step stays in the history, marked as undone, which is what lets the redo below find it.
  EXPECT_TRUE(history.current().undone);
  // Each rated file is announced under the rating it has now.
  EXPECT_EQ(undone->plan.ratings_by_value.at(2).size(), 1u);
  // Both sounds were rated 4 by the change; one goes back to 2 and the other to 0, so they fall
  // under two values.
  EXPECT_EQ(undone->plan.ratings_by_value.at(0).size(), 1u);

  auto redone = run(UndoDirection::Redo);
  ASSERT_TRUE(redone) << redone.error().debug();
  EXPECT_EQ(dump(), after);
  EXPECT_EQ(journal_state(), "applied");

  // A second undo shows that the redo left a step that can be undone again.
  ASSERT_TRUE(run(UndoDirection::Undo));
  EXPECT_EQ(dump(), before);
}

// The live index follows an undo and a redo of ratings: each rated sound's
// rating column, and the one by-rating set that holds its row.
TEST_F(UndoRedo, UndoAndRedoOfRatingsPatchTheLiveIndex) {
  ASSERT_TRUE(testing::run_three_record_change(db(), index, history));
  domain::search::testing::DbIndexFeeder feeder(db());
  // From here on the index is not rebuilt, so later differences must come from the patches that
  // undo and redo make.
  ASSERT_TRUE(search_index::rebuild_all(feeder, index));  // the index as the change left the sounds
  // "library:file=column {sets holding the row}" for the two rated sounds.
  auto indexed = [&] {
    std::string out;
    // The read access ends with this call, before the next undo or redo has to change the index.
    auto access = index.read();
    const std::vector<search_index::FileKey> keys{{1, 2}, {2, 2}};
    auto found = search_index::find_rows_of_sounds(*access, keys);
    if (!found) return std::string("poisoned");
    // The columns and the sets below are indexed by position in this list, not by key.
    std::vector<std::uint32_t> rows;
    search_index::for_each_row(found->rows, [&](std::uint32_t row) { rows.push_back(row); });
    auto columns = search_index::columns_at_rows(*access, rows);
    if (!columns) return std::string("poisoned");
    std::vector<std::string> sets(rows.size());
    auto read = search_index::read_format_facets(*access, [&](const search_index::FormatIndex& facets) {
      // Appends every rating whose set holds the row. A row left behind in its old set would show
      // two digits between the braces, and one dropped from all sets would show none.
      for (std::size_t i = 0; i < rows.size(); ++i)
        for (const auto& [value, holding] : facets.by_rating)
          if (holding.contains(rows[i])) sets[i] += std::to_string(value);
    });
    if (!read) return std::string("poisoned");
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // Rows need not come in the order of the keys, so the way back to a key goes through
      // position_of_row.
      const auto& key = keys[found->position_of_row.at(rows[i])];
      out += std::to_string(key.library_id) + ":" + std::to_string(key.file_id) + "=" +
             std::to_string(columns->at(i).rating.value_or(0)) + " {" + sets[i] + "} ";
    }
    return out;
  };
  const std::string changed = "1:2=4 {4} 2:2=4 {4} ";
  ASSERT_EQ(indexed(), changed);

  struct Step {
    UndoDirection direction;
    std::string want;
  };
  for (const Step& step : {Step{UndoDirection::Undo, "1:2=2 {2} 2:2=0 {0} "}, Step{UndoDirection::Redo, changed},
                           Step{UndoDirection::Undo, "1:2=2 {2} 2:2=0 {0} "}}) {
    SCOPED_TRACE(step.direction == UndoDirection::Undo ? "undo" : "redo");
    auto r = run(step.direction);
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_EQ(indexed(), step.want);
  }
}

TEST_F(UndoRedo, RefusesWhatTheStepDoesNotAllow) {
  // An ASSERT inside a lambda leaves only the lambda, so the test goes on to the next refusal; the
  // message tells which one failed.
  auto refused = [&](UndoDirection direction, std::string_view message) {
    auto r = run(direction);
    ASSERT_FALSE(r) << message;
    EXPECT_EQ(r.error().kind, MutErrorKind::NotFound);
    EXPECT_EQ(r.error().message, message);
  };
  refused(UndoDirection::Undo, "undo-nothing");
  refused(UndoDirection::Redo, "redo-nothing");
  ASSERT_TRUE(testing::run_three_record_change(db(), index, history));
  // A step that is applied has nothing to redo, and gets the same answer as an empty history.
  refused(UndoDirection::Redo, "redo-nothing");
  ASSERT_TRUE(run(UndoDirection::Undo));
  // A step that exists but is already undone has its own message, unlike "undo-nothing" above.
  refused(UndoDirection::Undo, "undo-already-undone");
  EXPECT_EQ(journal_state(), "undone") << "a refusal leaves the journal alone";
}

TEST_F(UndoRedo, EntriesChangedByHandAreSkippedAndLeftOutOfTheStep) {
  ASSERT_TRUE(testing::run_three_record_change(db(), index, history));
  // The user took tag B off one sound and rated another 5 since.
  lib_exec(db(), lib_uuid(2), "DELETE FROM file_tags WHERE file_id = 1 AND tag_id = 2");
  // An entry is undone only where the change's own result is still in place. The change left a 4
  // here, so a 5 marks the entry as altered since.
  lib_exec(db(), lib_uuid(2), "UPDATE files SET rating = 5 WHERE id = 2");

  auto undone = run(UndoDirection::Undo);
  ASSERT_TRUE(undone) << undone.error().debug();
  // Of the 6 entries, the removed tag and the new rating are skipped.
  EXPECT_EQ(undone->reverted, 4u);
  EXPECT_EQ(undone->skipped, 2u);
  EXPECT_EQ(journal_state(), "undone");
  const auto step = history.current();
  // All three records stay, but the tag and rating records shrink from two entries to one.
  ASSERT_EQ(step.records.size(), 3u);
  EXPECT_EQ(std::get<TagChanges>(step.records[0]).changes.size(), 1u);
  EXPECT_EQ(std::get<Ratings>(step.records[1]).changes.size(), 1u);
  const std::string rating_kept = "rating 2:2=5\n";
  EXPECT_NE(dump().find(rating_kept), std::string::npos);

  ASSERT_TRUE(run(UndoDirection::Redo));
  // Sound 2:2 is no longer in the step; had it stayed, redo would set the 5 back to 4.
  EXPECT_NE(dump().find(rating_kept), std::string::npos) << "redo touches only what the undo changed";
}

TEST_F(UndoRedo, AFailingRecordIsCompensatedAndTheJournalGoesBack) {
  ASSERT_TRUE(testing::run_three_record_change(db(), index, history));
  const std::string after = dump();
  // An unchanged generation shows that the failed undo did not store a new step.
  const auto generation = history.current().generation;

  struct Case {
    std::string name;
    std::function<void()> inject;
  };
  // Undo runs seq 3, 2, 1: the collection first, then the ratings, then tags.
  const Case cases[] = {
      {"ratings of a library fail", [&] { fail_library(2, "UPDATE", "files"); }},
      // A library that exists but cannot be written is a failure, not a skip.
      {"tags of a library fail", [&] { fail_library(2, "DELETE", "file_tags"); }},
  };
  // The first case fails at seq 2 with the collection already undone, the second at seq 1 with
  // collection and ratings undone, so one and then two finished records must be put back. Both
  // cases work on the same change, because a failed undo leaves it applied.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.inject();
    auto r = run(UndoDirection::Undo);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, MutErrorKind::Internal);
    EXPECT_EQ(dump(), after) << "the records already undone were put back";
    EXPECT_EQ(journal_state(), "applied");
    EXPECT_EQ(open_parts(), 0);
    EXPECT_EQ(history.current().generation, generation) << "the step stays as it was";
    // Only one of the triggers exists in a pass, hence IF EXISTS. If the UPDATE trigger stayed,
    // the second case would stop at the ratings and never reach the tags.
    lib_exec(db(), lib_uuid(2), "DROP TRIGGER IF EXISTS lib.fail_UPDATE; DROP TRIGGER IF EXISTS lib.fail_DELETE;");
  }
}

TEST_F(UndoRedo, ALockedCollectionKeepsItsMembers) {
  ASSERT_TRUE(testing::run_three_record_change(db(), index, history));
  core_exec(db(), "UPDATE lists SET locked = 1 WHERE id = 10");
  auto undone = run(UndoDirection::Undo);
  ASSERT_TRUE(undone) << undone.error().debug();
  // The two members of the locked collection count as skipped, and the undo as a whole still
  // succeeds.
  EXPECT_EQ(undone->skipped, 2u);
  EXPECT_NE(dump().find("item 10:1:1"), std::string::npos);
}

TEST(StepLabel, CountsAndWording) {
  struct Case {
    // In the order ratings, tags, collection items, tree: {1, 2, 0, 0} reads "1 rating change, 2
    // tag changes". Zero counts are left out unless all are zero.
    StepCounts counts;
    std::string label;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, "no changes"},
      {{1, 2, 0, 0}, "1 rating change, 2 tag changes"},
      {{0, 0, 1, 3}, "1 collection item change, 3 tree changes"},
  };
  for (const Case& c : cases) EXPECT_EQ(op_kind_label(c.counts), c.label);

  // Entries are counted, not records: one TagChanges with two entries gives 2 tag changes. The
  // order with empty lists and the rename together give 1 tree change.
  const std::vector<OpRecord> records{TagChanges{{{1, 1, 1, true, {}}, {1, 2, 1, true, {}}}},
                                      Ratings{{{1, 1, 0, 3}}}, SiblingOrder{"tag", {}, {}},
                                      NodeRename{"tag", 1, "u", "a", "b"}};
  const StepCounts counts = count_step_changes(records);
  EXPECT_EQ(op_kind_label(counts), "1 rating change, 2 tag changes, 1 tree change");
}

TEST(MutationEffects, RatingsAreAnnouncedUnderTheirNewOrOldValue) {
  // A rating entry reads library, file, old value, new value, so sound 1:2 goes from 2 to 3.
  const std::vector<OpRecord> records{Ratings{{{1, 1, 0, 3}, {1, 2, 2, 3}}}, WatchSet{"l", false, true}};
  auto plan = mutation_broadcast_plan(7, records);
  EXPECT_EQ(plan.index_generation, 7u);
  // Both sounds end at 3 and share one key.
  ASSERT_EQ(plan.ratings_by_value.size(), 1u);
  EXPECT_EQ(plan.ratings_by_value.at(3).size(), 2u);
  EXPECT_TRUE(plan.libraries && plan.watch);
  EXPECT_FALSE(plan.tags || plan.collections);

  // The last argument asks for the undone direction, so the same entries now fall under their old
  // values, 0 and 2.
  auto undone = broadcast_plan_from_effects(7, mutation_effects(records), true);
  EXPECT_EQ(undone.ratings_by_value.at(0).size(), 1u);
  EXPECT_EQ(undone.ratings_by_value.at(2).size(), 1u);
}

}  // namespace
}  // namespace orvane::domain::mutation
