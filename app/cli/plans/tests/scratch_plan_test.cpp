// The Scratch tab in collection plans: one change of its list per plan, made
// outside the undo step around the tree change (a reorder first, a removal
// last), and what is put back when the other part fails. Also the member cap
// met only when a plan runs.
#include <gtest/gtest.h>

#include "cli_plans/plan_run.h"
#include "domain_mutation/undo_redo.h"
#include "mutation_fixture.h"

namespace orvane::cli::plans {
namespace {

namespace mut = domain::mutation;
using infra::database::testing::core_exec;
using Kind = tree::TreeChange::Kind;

// The scratch side is faked: the list comes from scratch, the matches from matched, and each
// change is written to calls without touching scratch. The catalogue, index and undo history are
// the real ones of MutationTest, so a test can compare what happened on both sides.
class ScratchPlans : public mut::testing::MutationTest {
 protected:
  void SetUp() override {
    MutationTest::SetUp();
    // The three items give a different order for each key: by file name 12, 11, 13 and by falling
    // duration 13, 11, 12. Neither is the starting order, so every such sort is a real change.
    scratch = {item(11, "b.wav", 300), item(12, "a.wav", std::nullopt), item(13, "c.wav", 900)};
  }
  static queries::ScratchSound item(std::uint32_t id, std::string name, std::optional<std::int64_t> duration) {
    queries::ScratchSound s;
    s.id = id;
    s.file_name = std::move(name);
    s.duration_ms = duration;
    return s;
  }
  // Trial and apply each get a new PlanStates, but both point at the same catalogue, index and
  // history and record into the same calls.
  PlanStates states() {
    PlanStates s{&db(), &index, &history, data_dir() / "tmp", {}, {}, {}};
    // The query is ignored: whatever a plan's select says, the result is the keys the test put in
    // matched.
    s.evaluate = {[this](std::string_view, const queries::SoundQuery&) -> Result<tree::ResolvedConditions, CmdError> {
                    tree::ResolvedConditions out;
                    out.keys = matched;
                    return out;
                  },
                  false};
    s.scratch_list = [this]() -> Result<std::vector<queries::ScratchSound>, CmdError> { return scratch; };
    s.scratch_change = [this](Kind kind, const std::vector<std::uint32_t>& ids) -> Result<void, std::string> {
      // The call is recorded before the failure is decided, so a failing call is counted too and
      // calls.size() is its 1-based number. The size is at least 1 here, which is why 0 never
      // fails.
      calls.emplace_back(kind, ids);
      if (fail_scratch_change_at == calls.size()) return unexpected(std::string("injected"));
      return {};
    };
    return s;
  }
  // Stops after the sandbox run, so that a test can alter the real catalogue before it applies the
  // plan.
  Result<TreePlan, CmdError> trial(const std::string& text) {
    auto ops = read_plan_input(PlanKind::Collections, text);
    ORVANE_TRY(ops);
    return plan_sandbox_run(states(), PlanKind::Collections, *ops, false);
  }
  Result<AppliedPlan, CmdError> run(const std::string& text) {
    auto plan = trial(text);
    ORVANE_TRY(plan);
    return apply_plan(states(), std::move(*plan));
  }
  std::string names() { return mut::testing::core_rows(db(), "SELECT name FROM lists ORDER BY id"); }

  std::vector<queries::ScratchSound> scratch;
  queries::SoundKeys matched;
  std::vector<std::pair<Kind, std::vector<std::uint32_t>>> calls;
  std::size_t fail_scratch_change_at = 0;  // 1-based; 0: none fails
};

using Ids = std::vector<std::uint32_t>;

TEST_F(ScratchPlans, SortingScratchReordersItAndLeavesTheUndoStepAlone) {
  // An earlier undo step is needed for the check at the end: the generation would differ if the
  // plan had replaced that step or recorded its own.
  history.set({mut::Ratings{{{2, 1, 0, 1}}}}, "earlier");
  const auto before = history.current().generation;
  auto done = run(R"({"ops":[{"op":"sort_items","target":"scratch:","by":"duration","order":"desc"}]})");
  ASSERT_TRUE(done) << done.error().message;
  // An item without a duration comes last either way.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::pair<Kind, Ids>{Kind::ScratchReorder, {13, 11, 12}}));
  EXPECT_TRUE(done->changed) << "a scratch step is never a change of nothing";
  // rfind with position 0 tests for a prefix, which leaves the number after changed= open.
  EXPECT_EQ(done->summary.rfind("plan=collections ops=1 changed=", 0), 0u) << done->summary;
  EXPECT_NE(done->summary.find(" recorded_ops=0"), std::string::npos) << done->summary;
  EXPECT_EQ(done->reply["ops"][0]["items_sorted"], 3);
  EXPECT_EQ(history.current().generation, before);
}

TEST_F(ScratchPlans, ScratchIsChangedOnlyOncePerPlan) {
  // The refusal comes from the trial, before anything is applied, which is why no scratch change
  // has been called.
  auto twice = trial(R"({"ops":[{"op":"sort_items","target":"scratch:","by":"file_name"},
      {"op":"remove_matching","target":"scratch:","select":{"in":"scratch:"}}]})");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message, "op 2 (remove_matching): a plan can change scratch: only once (scratch: is not part of Undo)");
  EXPECT_TRUE(calls.empty());
}

TEST_F(ScratchPlans, ATreeFailurePutsTheScratchOrderBack) {
  // The sort runs first although the rename is what fails, so there is a new scratch order to put
  // back.
  const std::string text = R"({"ops":[{"op":"sort_items","target":"scratch:","by":"file_name"},
      {"op":"rename","target":"collection:Coll","name":"Renamed"}]})";
  struct Case {
    const char* name;
    // Call 1 is the sort and call 2 puts the old order back. Failing call 2 leaves the tab
    // reordered while the rename is undone, and the code turns from internal to partial.
    std::size_t fail_at;  // which scratch change fails
    const char* code;
  } cases[] = {{"order put back", 0, "internal"}, {"order not put back", 2, "partial"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // fail_scratch_change_at is compared with calls.size(), so the count has to start from zero in
    // each case.
    calls.clear();
    fail_scratch_change_at = c.fail_at;
    auto plan = trial(text);
    ASSERT_TRUE(plan) << plan.error().message;
    // The rename fails only in the real catalogue, after the trial.
    fail_core("no_rename", "UPDATE", "lists");
    auto done = apply_plan(states(), std::move(*plan));
    // Dropped before the first assertion so that the next case can plan its rename and set the
    // trigger up again.
    core_exec(db(), "DROP TRIGGER no_rename");
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().code, c.code);
    ASSERT_EQ(calls.size(), 2u);
    // Sorted by file name: a.wav is 12, b.wav is 11, c.wav is 13.
    EXPECT_EQ(calls[0].second, (Ids{12, 11, 13}));
    EXPECT_EQ(calls[1].second, (Ids{11, 12, 13})) << "the order the trial found";
    if (c.fail_at) {
      EXPECT_TRUE(done.error().message.ends_with("; the Scratch tab's order could not be put back"));
    }
    EXPECT_EQ(names(), "Coll\nSmart\n");
  }
}

TEST_F(ScratchPlans, AFailedRemovalRollsTheTreeChangeBack) {
  // A library sound, a scratch sound in the list and a scratch id the list does not hold. Library
  // id 0 marks scratch keys, and only 12 passes both tests.
  matched = {{1, 1}, {0, 12}, {0, 99}};
  fail_scratch_change_at = 1;
  auto done = run(R"({"ops":[{"op":"rename","target":"collection:Coll","name":"Renamed"},
      {"op":"remove_matching","target":"scratch:","select":{"in":"scratch:"}}]})");
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().code, "internal");
  EXPECT_EQ(done.error().message,
            "the sounds could not be removed from the Scratch tab, so the whole plan was rolled back and nothing was changed");
  // Only the scratch sounds the list holds were to go.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::pair<Kind, Ids>{Kind::ScratchRemoval, {12}}));
  EXPECT_EQ(names(), "Coll\nSmart\n");

  calls.clear();
  fail_scratch_change_at = 0;
  auto removed = run(R"({"ops":[{"op":"remove_matching","target":"scratch:","select":{"in":"scratch:"}}]})");
  ASSERT_TRUE(removed) << removed.error().message;
  // The same three keys still match, but one item is removed, and 3 - 1 leaves 2 in the list.
  EXPECT_EQ(removed->reply["ops"][0]["removed"], 1);
  EXPECT_EQ(removed->reply["ops"][0]["items"], 2);
}

// The target filled up between the trial and the run: the add fails the
// plan instead of adding what fits, so the merge's source stays.
TEST_F(ScratchPlans, AMergeThatMeetsTheCapWhenItRunsKeepsItsSource) {
  core_exec(db(), "INSERT INTO lists (id, uuid, kind, name, created_at, updated_at) VALUES (20, 'c20', 'collection', 'Src', 0, 0)");
  // Two sounds to merge, so the target needs room for both.
  core_exec(db(), "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES (20, 2, 2, 1024, 0), (20, 1, 3, 2048, 0)");
  auto plan = trial(R"({"ops":[{"op":"merge","target":"collection:Coll","sources":["collection:Src"],"delete_sources":true}]})");
  ASSERT_TRUE(plan) << plan.error().message;
  // Fills the target, list 10, with 19999 rows after the trial has passed. They belong to library
  // 9, so none is a sound of the source. Adding two would make 20001, over the cap.
  core_exec(db(), "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 19999) "
                  "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) SELECT 10, 9, i, 4096 + i * 1024, 0 FROM n");
  auto done = apply_plan(states(), std::move(*plan));
  ASSERT_FALSE(done);
  EXPECT_EQ(names(), "Coll\nSmart\nSrc\n");
  // Still exactly 19999: not even the one sound that reaches 20000 was added.
  EXPECT_EQ(mut::testing::core_rows(db(), "SELECT CAST(COUNT(*) AS TEXT) FROM list_items WHERE list_id = 10"), "19999\n");
}

TEST_F(ScratchPlans, SortingFollowsTheTabsValuesStably) {
  auto s = [](std::uint32_t id, std::string name, std::optional<std::int64_t> duration) {
    queries::ScratchSound i;
    i.id = id;
    i.file_name = std::move(name);
    i.duration_ms = duration;
    return i;
  };
  // The items cover the edge cases: a capital B that sorts between a and c, so case is ignored; a
  // tie at duration 5 between 1 and 3; a missing duration; and an upper-case WAV that counts as
  // the same format as wav, which leaves 1 before 4.
  const std::vector<queries::ScratchSound> items = {s(1, "B.wav", 5), s(2, "a.mp3", std::nullopt), s(3, "c.xyz", 5), s(4, "d.WAV", 1)};
  struct Case {
    const char* by;
    Ids order;
  } cases[] = {
      {"file_name", {2, 1, 3, 4}},
      {"file_name:desc", {4, 3, 1, 2}},
      {"duration", {4, 1, 3, 2}},
      {"duration:desc", {1, 3, 4, 2}},  // equal values keep their order; none last
      {"format", {2, 1, 4, 3}},         // c.xyz is no audio format: no value
      {"title", {1, 2, 3, 4}},          // scratch items have no title: unchanged
  };
  for (const auto& c : cases) {
    auto by = tree::parse_sort_items(c.by);
    ASSERT_TRUE(by) << c.by;
    // The result is a list of ids in the new order; items itself stays as it is.
    auto order = tree::sort_scratch_items(db(), items, *by);
    ASSERT_TRUE(order) << c.by;
    EXPECT_EQ(*order, c.order) << c.by;
  }
  // Keys and the direction suffix are case-sensitive, and a direction other than the known ones is
  // refused and not ignored.
  for (const char* refused : {"Duration", "duration:DESC", "duration:down"}) EXPECT_FALSE(tree::parse_sort_items(refused)) << refused;
}

}  // namespace
}  // namespace orvane::cli::plans
