// Smart collections in collection plans: created and their rules replaced
// through the same commands as on the command line, as one undo step with the
// plan's other ops; a refused op changes nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli_plans/plan_input.h"
#include "cli_plans/plan_run.h"
#include "cli_queries/smart_selection.h"
#include "domain_mutation/undo_redo.h"
#include "domain_search_testing/db_index_feeder.h"
#include "mutation_fixture.h"

namespace orvane::cli::plans {
namespace {

namespace fs = std::filesystem;
namespace mut = domain::mutation;

// Runs plans through the same three stages as the command: read the text, try it in a sandbox,
// apply it to the real catalogue. The index starts without sounds, so a test that wants match
// counts has to fill it first.
class SmartPlans : public mut::testing::MutationTest {
 protected:
  PlanStates states() {
    PlanStates s{&db(), &index, &history, data_dir() / "tmp", {}, {}};
    // The smart context points at the same catalogue and index as the plan states, so rules are
    // saved and counted against the data the test sees.
    tree::SmartRulesContext smart;
    smart.db = &db();
    smart.index = &index;
    s.smart = smart;
    return s;
  }
  Result<AppliedPlan, CmdError> run(const std::string& text) {
    auto ops = read_plan_input(PlanKind::Collections, text);
    ORVANE_TRY(ops);
    auto plan = plan_sandbox_run(states(), PlanKind::Collections, *ops, false);
    ORVANE_TRY(plan);
    return apply_plan(states(), std::move(*plan));
  }
  std::string lists() {
    // One row per list as name:kind:query in id order, with a dash where the query is NULL, so one
    // string comparison covers names, kinds and rules.
    return mut::testing::core_rows(db(), "SELECT name || ':' || kind || ':' || COALESCE(query, '-') FROM lists ORDER BY id");
  }
  // Counts the entries directly in the tmp folder given to states(). The error_code overloads keep
  // it from throwing: a folder that does not exist sets ec and gives 0.
  std::size_t copies_left() {
    std::size_t n = 0;
    std::error_code ec;
    for (fs::directory_iterator it(data_dir() / "tmp", ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
  }
};

TEST_F(SmartPlans, CreateAndReplaceRulesAsOneUndoStep) {
  const std::string before = lists();
  auto done = run(R"({"ops":[
      {"op":"create_collection","name":"Wet","smart":{"all":[{"q":"rain"},{"where":"rating>=3"}]},"q_fields":["name"]},
      {"op":"smart_update","target":"collection:Smart","smart":{"where":"loop=true"}}]})");
  ASSERT_TRUE(done) << done.error().message;
  const std::string after = lists();
  // The search stops after the first field, so the test fixes how the saved rules begin and not
  // their full text.
  EXPECT_NE(after.find("Wet:smart:{\"conditions\":[{\"field\":\"rating\""), std::string::npos) << after;
  EXPECT_NE(after.find("Smart:smart:{\"conditions\":[{\"field\":\"hasLoop\""), std::string::npos) << after;
  EXPECT_EQ(copies_left(), 0u);
  mut::UndoRedoContext context{db(), index, history};
  // One Undo has to take back both the new collection and the replaced rules; with a step for each
  // op, one of the two would still show in lists().
  ASSERT_TRUE(mut::undo_redo(context, mut::UndoDirection::Undo));
  EXPECT_EQ(lists(), before) << "the whole plan was one undo step";
}

// Each smart op answers how many sounds its rules match once the plan is
// applied, as `update collection --smart` does; a dry run counts the same.
TEST_F(SmartPlans, SmartOpsAnswerTheSoundsTheirRulesMatch) {
  // Without this the index holds no sound and every count would be 0, whatever the rules say.
  auto live = domain::search::testing::DbIndexFeeder(db()).build();
  ASSERT_TRUE(search_index::replace_with(index, std::move(*live)));
  const std::string text = R"({"ops":[
      {"op":"create_collection","name":"Rated","smart":{"where":"rating>=2"}},
      {"op":"smart_update","target":"collection:Smart","smart":{"where":"rating>=0"}}]})";
  auto ops = read_plan_input(PlanKind::Collections, text);
  ASSERT_TRUE(ops) << ops.error().message;
  // The last argument makes this a dry run. Its plan is not applied, so run(text) below can create
  // the same collection and must report the same counts, 1 and 5.
  auto dry = plan_sandbox_run(states(), PlanKind::Collections, *ops, true);
  ASSERT_TRUE(dry) << dry.error().message;
  EXPECT_EQ(dry->reply["ops"][0]["files"], 1) << dry->reply.dump();
  EXPECT_EQ(dry->reply["ops"][1]["files"], 5) << dry->reply.dump();
  auto done = run(text);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(done->reply["ops"][0]["files"], 1) << done->reply.dump();
  EXPECT_EQ(done->reply["ops"][1]["files"], 5) << done->reply.dump();
}

// A smart source gives the sounds of its rules as they stand at its op's
// turn: here the rule an earlier op saved (the index holds no sound).
TEST_F(SmartPlans, ASmartSourceIsItsRulesAtItsTurn) {
  // The rule the fixture saves for Smart cannot be read, so a transfer from it would be refused.
  // That the plan succeeds shows op 2 reading the rule op 1 has just set; 0 sounds are added
  // because the empty index matches none.
  auto done = run(R"({"ops":[
      {"op":"smart_update","target":"collection:Smart","smart":{"q":"rain"}},
      {"op":"transfer","source":"collection:Smart","target":"collection:Coll"}]})");
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(done->reply["ops"][1]["added"], 0) << done->reply.dump();
}

TEST_F(SmartPlans, RefusedOpsChangeNothing) {
  struct Case {
    std::string plan;
    std::string code, message;
  };
  // In the third case the rename is fine and the op after it is refused, so the unchanged dump at
  // the end also proves that an earlier good op of the same plan is dropped.
  const Case cases[] = {
      {R"({"ops":[{"op":"create_collection","name":"W","smart":{"q":"rain"},"take":3}]})", "badArgs",
       "op 1 (create_collection): \"smart\" keeps its own conditions; leave out \"select\" and \"take\""},
      {R"({"ops":[{"op":"smart_update","target":"collection:Smart"}]})", "badArgs",
       "op 1 (smart_update): needs \"smart\" (the rules as the JSON --select takes)"},
      {R"({"ops":[{"op":"rename","target":"collection:Coll","name":"C2"},{"op":"smart_update","target":"collection:Smart","smart":{"not":{"q":"x"}}}]})",
       "notSavable", "op 2 (smart_update): 1 condition cannot be saved as a smart collection rule, so nothing was saved"},
      {R"({"ops":[{"op":"smart_update","target":"collection:Coll","smart":{"q":"x"}}]})", "wrongKind",
       "op 1 (smart_update): \"Coll\" is a regular collection: --smart changes the rules of a smart collection"},
      {R"({"ops":[{"op":"create_collection","name":"W","smart":{"q":"x"},"sort":"name"}]})", "badArgs",
       "op 1 (create_collection): --sort does not go with --smart: the app's smart collection editor has no order setting"},
  };
  // Taken once before all the refused plans and compared once after them, so a trace left by any
  // one of them fails the test.
  const std::string before = dump();
  // The smart collection's saved rule "old" cannot be read.
  auto broken = run(R"({"ops":[{"op":"transfer","source":"collection:Smart","target":"collection:Coll"}]})");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().code, "badArgs");
  // The message is built from the op's number and name, the source as the plan wrote it, and the
  // shared text for unreadable conditions.
  EXPECT_EQ(broken.error().message, std::string("op 1 (transfer): collection:Smart: ") + queries::kSmartUnreadableConditions);
  for (const auto& c : cases) {
    auto done = run(c.plan);
    ASSERT_FALSE(done) << c.plan;
    EXPECT_EQ(done.error().code, c.code) << c.plan;
    EXPECT_EQ(done.error().message, c.message) << c.plan;
  }
  EXPECT_EQ(dump(), before);
  // Refused plans must clear away their trial copies too, not just those that are applied.
  EXPECT_EQ(copies_left(), 0u);
}

}  // namespace
}  // namespace orvane::cli::plans
