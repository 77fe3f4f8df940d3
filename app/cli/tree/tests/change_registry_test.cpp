// The changing-command registry: its rows, the policies a plan asks for, and
// the shared apply step's refusals.
#include "cli_tree/change_registry.h"

#include <gtest/gtest.h>

namespace orvane::cli::tree {
namespace {

// Builds the request the way the policies receive it. The plan travels as raw text in a flag that
// holds a list of values, so a test can also pass text that does not parse.
CmdRequest plan_request(std::string target, std::string plan) {
  CmdRequest r;
  r.verb = "update";
  r.target = std::move(target);
  r.flags["plan"] = {std::move(plan)};
  return r;
}

TEST(ChangeRegistry, TwentyOneRowsFoundByVerbAndTarget) {
  EXPECT_EQ(changing_commands().size(), 21u);
  EXPECT_TRUE(find_changing_command("undo", std::nullopt));
  EXPECT_FALSE(find_changing_command("undo", "tag")) << "undo takes no target";
  EXPECT_FALSE(find_changing_command("update", std::nullopt));
  EXPECT_FALSE(find_changing_command("update", "Tag")) << "targets match byte for byte";
  const auto* del = find_changing_command("delete", "library-set");
  // The pointer is dereferenced below, so a missing row has to stop the test here.
  ASSERT_TRUE(del);
  // An empty request is enough: this row's need for --yes does not depend on flags or target.
  EXPECT_TRUE(del->policy(CmdRequest{}).needs_yes);
  EXPECT_TRUE(del->change_rules.starts_with("Needs --yes"));
  EXPECT_EQ(find_changing_command("update", "tags")->change_rules.find("One command is one Undo step"), 0u);
}

TEST(ChangeRegistry, PlanPolicyReadsTheOpsBeforeAnythingRuns) {
  struct Case {
    const char* target;
    const char* plan;
    bool needs_yes;
    UndoEffectKind effect;
  };
  // The policy depends on op, arguments and target together. delete_folder needs --yes under
  // libraries but not under collections, and delete_sources counts as the JSON boolean true, not
  // as the string "true". In the raw string \t stays two characters that JSON decodes to a tab, so
  // the scratch target is matched with the white space around it ignored. A target of the wrong
  // type, or text that is not JSON, falls back to the mild policy instead of failing.
  const Case cases[] = {
      {"collections", R"({"ops":[{"op":"rename"}]})", false, UndoEffectKind::OwnStep},
      {"collections", R"({"ops":[{"op":"delete"}]})", true, UndoEffectKind::OwnStep},
      {"collections", R"({"ops":[{"op":"remove_matching","target":"  scratch:\t"}]})", true, UndoEffectKind::MakesFinal},
      {"collections", R"({"ops":[{"op":"sort_items","target":"scratch:"}]})", false, UndoEffectKind::MakesFinal},
      {"collections", R"({"ops":[{"op":"merge","delete_sources":true}]})", true, UndoEffectKind::OwnStep},
      {"collections", R"({"ops":[{"op":"merge","delete_sources":"true"}]})", false, UndoEffectKind::OwnStep},
      {"libraries", R"({"ops":[{"op":"delete_folder"}]})", true, UndoEffectKind::OwnStep},
      {"collections", R"({"ops":[{"op":"delete_folder"}]})", false, UndoEffectKind::OwnStep},
      {"collections", R"({"ops":[{"op":"remove_matching","target":1}]})", false, UndoEffectKind::OwnStep},
      {"collections", "not json", false, UndoEffectKind::OwnStep},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plan);
    const ChangePolicy got = plan_change_policy(plan_request(c.target, c.plan));
    EXPECT_EQ(got.needs_yes, c.needs_yes);
    EXPECT_EQ(got.undo_effect, c.effect);
    EXPECT_TRUE(got.marks_change);
  }
  CmdRequest plain;
  plain.verb = "update";
  plain.target = "tags";
  EXPECT_EQ(plan_aware_change_policy(plain), plain_change_policy());
}

TEST(ChangeRegistry, ApplyStepTakesOnlyATreeChangeAndADryRunWritesNothing) {
  TreeApplyStates states;  // no database: a real run would be refused
  // An int in the std::any stands for a plan of some other type.
  std::any other = 42;
  auto wrong = tree_change_apply(states, other, false);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message, "tree change: unexpected plan");
  EXPECT_FALSE(other.has_value()) << "the change is consumed";

  TreeChange change;
  change.reply = SortedJson{{"dry_run", true}};
  change.summary = "created=1";
  // The any gets a copy, because applying empties it and the original is still needed for the
  // comparisons below.
  std::any prepared = change;
  auto dry = tree_change_apply(states, prepared, true);
  ASSERT_TRUE(dry);
  EXPECT_EQ(dry->reply, change.reply);
  EXPECT_EQ(dry->summary, "created=1");
  std::any again = change;
  // With the app not ready, a real run of the same change is refused.
  states.app = false;
  EXPECT_EQ(tree_change_apply(states, again, false).error().message, "the app is not ready yet");
  TreeChange reorder;
  reorder.kind = TreeChange::Kind::ScratchReorder;
  std::any scratch = reorder;
  states.app = true;
  auto failed = tree_change_apply(states, scratch, false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "the Scratch tab could not be changed");
}

}  // namespace
}  // namespace orvane::cli::tree
