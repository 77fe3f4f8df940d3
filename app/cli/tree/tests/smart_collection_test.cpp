// create collection --smart and update collection --smart on a real
// catalogue: refusals leave it unchanged, a change is one undo step.
#include <gtest/gtest.h>

#include "cli_tree/smart_collection.h"
#include "domain_mutation/undo_redo.h"
#include "mutation_fixture.h"

namespace orvane::cli::tree {
namespace {

using infra::database::testing::core_exec;
namespace mut = domain::mutation;

// Rules given as JSON go through create_smart_collection_cmd or update_collection_cmd, both of
// which get a SmartRulesContext pointing at the fixture's database and index. A refusal is checked
// by code or message and, where nothing may change, by comparing dumps. An accepted plan goes
// through apply, after which lists() shows the stored rows and undo() takes the step back. Sound
// counts appear in the reply at once when nothing is left to write, and after apply otherwise.
class SmartCollectionVerbs : public mut::testing::MutationTest {
 protected:
  void SetUp() override {
    MutationTest::SetUp();
    core_exec(db(), "INSERT INTO list_folders (id, uuid, name, parent_folder_id, sort_order, created_at) VALUES (1, 'f1', 'Ep', NULL, 0, 0)");
    context.db = &db();
    context.index = &index;
  }
  // One line per list, such as "Long Rain:smart:1:{...}". A missing folder shows as 0 and a
  // missing rule as "-", because a NULL would otherwise swallow the whole line. The rule comes
  // last, which the search for ":old\n" further down relies on.
  std::string lists() {
    return mut::testing::core_rows(db(), "SELECT name || ':' || kind || ':' || COALESCE(parent_folder_id, 0) || ':' || "
                                         "COALESCE(query, '-') FROM lists ORDER BY id");
  }
  Result<AppliedChange, CmdError> apply(TreeChange change) {
    return apply_tree_change(ApplyStates{&db(), &index, &history}, std::move(change));
  }
  // Takes back the newest step in the history and tells whether that worked.
  bool undo() {
    mut::UndoRedoContext undo_context{db(), index, history};
    return static_cast<bool>(mut::undo_redo(undo_context, mut::UndoDirection::Undo));
  }

  SmartRulesContext context;
};

TEST_F(SmartCollectionVerbs, RefusalsComeInOrderAndChangeNothing) {
  struct Case {
    std::vector<std::string> refs;
    OptionMap options;
    std::string code, message;
  };
  // The early entries break several rules, which fixes the order of the checks: the first has a
  // sound reference, --in and no name, and the reference is reported. The second still lacks a
  // name, but --in is reported. In the last, Coll and Smart are already there, so a third
  // collection has places 1 to 3 and 4 is refused.
  const Case cases[] = {
      {{"/sfx/a.wav"}, {{"smart", {"{\"q\":\"rain\"}"}}, {"in", {"library:Lib1"}}}, "badArgs",
       "with --smart, write the conditions inside the --smart JSON, not as sound references"},
      {{}, {{"smart", {"{\"q\":\"rain\"}"}}, {"in", {"library:Lib1"}}}, "badArgs", "--smart cannot be combined with --in"},
      {{}, {{"smart", {"{\"q\":\"rain\"}"}}}, "badArgs", "create collection needs --name"},
      {{}, {{"smart", {"{\"q\":\"rain\"}"}}, {"name", {"N"}}, {"parent", {"colfolder:Ep"}}, {"top", {"true"}}}, "badArgs",
       "give either --parent or --top, not both"},
      {{}, {{"smart", {"rain"}}, {"name", {"N"}}}, "badArgs", "--smart takes the conditions as JSON or search-query:, got: rain"},
      {{}, {{"smart", {"{\"q\":\"rain\"}"}}, {"name", {"N"}}, {"sort", {"name"}}}, "badArgs",
       "--sort does not go with --smart: the app's smart collection editor has no order setting"},
      {{}, {{"smart", {"{\"q\":\"rain\"}"}}, {"name", {" coll "}}}, "nameTaken", "a collection named \"coll\" already exists"},
      {{}, {{"smart", {"{\"not\":{\"q\":\"rain\"}}"}}, {"name", {"N"}}}, "notSavable",
       "1 condition cannot be saved as a smart collection rule, so nothing was saved"},
      {{}, {{"smart", {"{\"q\":\"rain\"}"}}, {"name", {"N"}}, {"position", {"4"}}}, "badArgs",
       "--position 4 is out of range: it can be 1 to 3"},
  };
  const std::string before = dump();
  for (const auto& c : cases) {
    auto change = create_smart_collection_cmd(db(), c.refs, c.options, context, false);
    ASSERT_FALSE(change) << c.message;
    EXPECT_EQ(change.error().code, c.code) << c.message;
    EXPECT_EQ(change.error().message, c.message);
  }
  // One comparison after the loop is enough, as a write by any of the refused calls would still
  // show here.
  EXPECT_EQ(dump(), before);
}

// More condition rows than a person writes: create and update refuse them
// before anything is planned, as every face that stores a rule does.
TEST_F(SmartCollectionVerbs, RulesBeyondTheRowBoundAreRefused) {
  // Builds {"all":[...]} with the given number of rows. The remainder keeps the ratings between 1
  // and 5 (row 0 gives rating>=1, row 4 gives rating>=5, row 5 starts again at 1), so the number
  // of rows is what the refusal is about.
  auto rules = [](int rows) {
    std::string all;
    for (int i = 0; i < rows; ++i) all += std::string(i ? "," : "") + "{\"where\":\"rating>=" + std::to_string(i % 5 + 1) + "\"}";
    return OptionMap{{"smart", {"{\"all\":[" + all + "]}"}}, {"name", {"Many"}}};
  };
  const std::string refusal =
      "too many condition rows (201, max 200); combine values into fewer rows or split the smart collection";
  const std::string before = dump();
  auto created = create_smart_collection_cmd(db(), {}, rules(201), context, false);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().code, "badArgs");
  EXPECT_EQ(created.error().message, refusal);
  OptionMap update = rules(201);
  // Without the name the call changes the rules and nothing else, so the same refusal must come
  // from the rule check.
  update.erase("name");
  auto updated = update_collection_cmd(db(), {"collection:Smart"}, update, ConditionsResolver{}, false, &context);
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error().message, refusal);
  EXPECT_EQ(dump(), before);
  // 200 rows pass and 201 do not: the bound itself is allowed.
  auto at_bound = create_smart_collection_cmd(db(), {}, rules(200), context, false);
  ASSERT_TRUE(at_bound) << at_bound.error().message;
}

TEST_F(SmartCollectionVerbs, CreatesASmartCollectionAsOneUndoStep) {
  const std::string before = lists();
  OptionMap options{{"smart", {"{\"all\":[{\"q\":\"rain\"},{\"where\":\"rating>=3\"}]}"}},
                    {"name", {"Long Rain"}},
                    {"parent", {"colfolder:Ep"}},
                    {"q-fields", {"name"}}};
  // The dry run has no id to report, as no row is made. Its count is already in the reply, so
  // sound_count stays empty.
  auto dry = create_smart_collection_cmd(db(), {}, options, context, true);
  ASSERT_TRUE(dry) << dry.error().message;
  EXPECT_EQ(dry->reply["files"], 0) << "a dry run counts at once";
  EXPECT_EQ(dry->reply["id"], nullptr);
  EXPECT_EQ(dry->summary, "created=1 smart=1 fixed=0");
  EXPECT_FALSE(dry->sound_count);

  auto change = create_smart_collection_cmd(db(), {}, options, context, false);
  ASSERT_TRUE(change) << change.error().message;
  // The real plan leaves the count null until apply fills it in, so a caller must not read "files"
  // before that.
  EXPECT_EQ(change->reply["files"], nullptr);
  auto done = apply(std::move(*change));
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(done->reply["files"], 0) << "counted once the collection exists";
  EXPECT_TRUE(done->reply["id"].is_number());
  EXPECT_EQ(done->reply["smart"], true);
  // The reference colfolder:Ep was resolved to the folder's id, 1.
  EXPECT_EQ(done->reply["parent"], 1);
  const std::string after = lists();
  // The stored rule is JSON in which the rating row becomes a condition while the search text goes
  // into "query". The two parts are searched for separately, so other fields may stand between
  // them.
  EXPECT_NE(after.find("Long Rain:smart:1:{\"conditions\":[{\"field\":\"rating\""), std::string::npos) << after;
  EXPECT_NE(after.find("\"query\":\"rain\""), std::string::npos) << after;
  ASSERT_TRUE(undo());
  EXPECT_EQ(lists(), before);
}

TEST_F(SmartCollectionVerbs, UpdateReplacesTheRulesOnlyWhenTheyDiffer) {
  OptionMap options{{"smart", {"{\"q\":\"rain\"}"}}};
  // The kind is checked against the stored collection: Coll is a regular one, so its rules cannot
  // be replaced.
  auto regular = update_collection_cmd(db(), {"collection:Coll"}, options, ConditionsResolver{}, false, &context);
  ASSERT_FALSE(regular);
  EXPECT_EQ(regular.error().code, "wrongKind");
  EXPECT_EQ(regular.error().message, "\"Coll\" is a regular collection: --smart changes the rules of a smart collection");
  auto last = update_collection_cmd(db(), {"collection:Smart"}, OptionMap{{"smart", {"search-query:"}}}, ConditionsResolver{},
                                    false, &context);
  EXPECT_EQ(last.error().message, "update collection --smart takes the conditions as JSON; search-query: is only for create collection");

  const std::string before = lists();
  // The collection's rule is "old" at this point, so the new conditions must count as a change.
  auto change = update_collection_cmd(db(), {"collection:Smart"}, options, ConditionsResolver{}, false, &context);
  ASSERT_TRUE(change) << change.error().message;
  EXPECT_EQ(change->summary, "removed=0 removed_by_keep=0 added=0 changed=1 rules_changed=true");
  auto done = apply(std::move(*change));
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(done->reply["rules_changed"], true);
  EXPECT_EQ(done->reply["files"], 0);
  EXPECT_EQ(done->reply["locked"], false);
  // Since the rule ends the line, ":old\n" would match a list whose whole rule is still "old".
  EXPECT_EQ(lists().find(":old\n"), std::string::npos) << "the saved rule \"old\" is not JSON, so it counts as changed";

  // The same rules again: nothing to save, the count comes at once.
  core_exec(db(), "UPDATE lists SET locked = 1 WHERE id = 11");
  // Compared with the rule the first call stored, the same conditions give no steps. With nothing
  // to apply, the count has to be in this reply already.
  auto same = update_collection_cmd(db(), {"collection:Smart"}, options, ConditionsResolver{}, false, &context);
  ASSERT_TRUE(same) << same.error().message;
  EXPECT_TRUE(same->steps.empty());
  EXPECT_EQ(same->reply["rules_changed"], false);
  EXPECT_EQ(same->reply["changed"], 0);
  EXPECT_EQ(same->reply["files"], 0);
  EXPECT_EQ(same->reply["locked"], true) << "a locked smart collection still gets its rules changed";
  // The lock was set with plain SQL and is not in the history, so it is removed the same way. Undo
  // then finds the row as the applied change left it.
  core_exec(db(), "UPDATE lists SET locked = 0 WHERE id = 11");

  // The earlier text "old" comes back as it was, even though it does not parse as JSON.
  ASSERT_TRUE(undo());
  EXPECT_EQ(lists(), before);
}

}  // namespace
}  // namespace orvane::cli::tree
