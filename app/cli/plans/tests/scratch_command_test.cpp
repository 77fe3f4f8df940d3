// update collection scratch: without --add, over the query fixture's Scratch
// tab (items 11 and 12) and the real evaluation of its references and
// conditions: the change it plans, and its refusals.
#include <gtest/gtest.h>

#include "cli_tree/scratch_changes.h"
#include "query_fixture.h"

namespace orvane::cli::plans {
namespace {

namespace q = queries;
using Kind = tree::TreeChange::Kind;

// run() calls the real command with a list source that hands out the fixture's scratch member and
// a resolver that runs the real query evaluation. A test sets up its case by editing scratch
// before it calls run(). The planned change comes back as a value and is not applied to scratch,
// so several runs in one test start from the same list.
class ScratchCommand : public q::testing::QueryFixture {
 protected:
  Result<tree::TreeChange, CmdError> run(tree::OptionMap options) {
    // The lambda captures this and copies scratch when the command asks for the list, so an edit
    // made between two runs is seen by the second one.
    tree::ScratchListSource list = [this]() -> Result<std::vector<q::ScratchSound>, CmdError> { return scratch; };
    // The first argument is ignored. An evaluation error is passed on by ORVANE_TRY, so the
    // command sees it as its own resolver's error.
    tree::ConditionsResolver resolve{[this](std::string_view, const q::SoundQuery& query) -> Result<tree::ResolvedConditions, CmdError> {
                                       auto evaluated = q::evaluate_sound_query(services(), query);
                                       ORVANE_TRY(evaluated);
                                       tree::ResolvedConditions out;
                                       out.keys = std::move(evaluated->keys);
                                       return out;
                                     },
                                     false};
    return tree::update_scratch_cmd(*db, options, list, resolve, false);
  }
};

// A request that leaves the list as it is still succeeds, but as Kind::TreeSteps with no items and
// no steps. Moving #2 to position 1 turns 11, 12 into 12, 11 and is a ScratchReorder; moving it to
// position 2 changes nothing and is not.
TEST_F(ScratchCommand, PlansOneChangeOfTheList) {
  struct Case {
    const char* name;
    tree::OptionMap options;
    Kind kind;
    // For a reorder these are the ids of the whole list in the new order, for a removal the ids to
    // take out. The order matters in the comparison, as both sides are vectors.
    std::vector<std::uint32_t> items;
  } cases[] = {
      {"move", {{"move-item", {"scratch:#2"}}, {"to-position", {"1"}}}, Kind::ScratchReorder, {12, 11}},
      {"move to its own place", {{"move-item", {"scratch:#2"}}, {"to-position", {"2"}}}, Kind::TreeSteps, {}},
      {"sort", {{"sort-items", {"duration"}}}, Kind::ScratchReorder, {12, 11}},
      {"sort into the order it has", {{"sort-items", {"duration:desc"}}}, Kind::TreeSteps, {}},
      {"sort by a key scratch has no value for", {{"sort-items", {"title"}}}, Kind::TreeSteps, {}},
      {"remove", {{"remove", {R"({"in":"scratch:"})"}}}, Kind::ScratchRemoval, {11, 12}},
      {"remove what is no scratch sound", {{"remove", {R"({"in":"library:Foley"})"}}}, Kind::TreeSteps, {}},
  };
  // ASSERT_TRUE ends the whole test and not just one case, so the trace of the case name tells how
  // far the table got.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto change = run(c.options);
    ASSERT_TRUE(change) << change.error().message;
    EXPECT_EQ(change->kind, c.kind);
    EXPECT_EQ(change->scratch_items, c.items);
    EXPECT_TRUE(change->steps.empty()) << "nothing of it goes into the undo journal";
  }
  auto removed = run({{"remove", {R"({"in":"scratch:"})"}}});
  // The reply's items is what the list holds afterwards: two sounds less the two removed gives 0.
  EXPECT_EQ(removed->reply["items"], 0);
}

// What each change counts: a move reaches one sound, a sort every sound of the
// tab, a removal the sounds it takes out; each reports its own key.
TEST_F(ScratchCommand, CountsWhatEachChangeReaches) {
  struct Case {
    const char* name;
    tree::OptionMap options;
    // matched counts the sounds the request addresses, changed those it really affects. Sorting
    // into the order the list has matches 2 and changes 0, so the reply's unchanged must be 2.
    int matched, changed;
    const char* key;
    // The value is a boolean for a move and a number for a sort or removal, so the column is JSON
    // and is compared with its type.
    SortedJson value;
    const char* summary;
  } cases[] = {
      {"move", {{"move-item", {"scratch:#2"}}, {"to-position", {"1"}}}, 1, 1, "item_moved", true, "moved=1"},
      {"move to its own place", {{"move-item", {"scratch:#2"}}, {"to-position", {"2"}}}, 1, 0, "item_moved", false, "moved=1"},
      {"sort", {{"sort-items", {"duration"}}}, 2, 2, "items_sorted", 2, "sorted=2"},
      {"sort into the order it has", {{"sort-items", {"duration:desc"}}}, 2, 0, "items_sorted", 0, "sorted=2"},
      {"remove", {{"remove", {R"({"in":"scratch:"})"}}}, 2, 2, "removed", 2, "removed=2"},
      {"remove what is no scratch sound", {{"remove", {R"({"in":"library:Foley"})"}}}, 0, 0, "removed", 0, "removed=0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto change = run(c.options);
    ASSERT_TRUE(change) << change.error().message;
    EXPECT_EQ(change->reply["matched"], c.matched);
    EXPECT_EQ(change->reply["changed"], c.changed);
    EXPECT_EQ(change->reply["unchanged"], c.matched - c.changed);
    EXPECT_EQ(change->reply[c.key], c.value);
    // The summary line follows matched and not changed: a move to its own place says moved=1 while
    // item_moved is false, and a sort that changes nothing says sorted=2 while items_sorted is 0.
    EXPECT_EQ(change->summary, c.summary);
  }
}

TEST_F(ScratchCommand, SortsByLoopPointsAsTheTabDoes) {
  scratch[1].has_loop = true;  // click.wav, second in the list
  // Ascending has_loop puts looped sounds first, so item 12 moves ahead of item 11. With :desc the
  // sound without a loop leads, which is the order 11, 12 the list started with.
  auto looped_first = run({{"sort-items", {"has_loop"}}});
  ASSERT_TRUE(looped_first) << looped_first.error().message;
  EXPECT_EQ(looped_first->kind, Kind::ScratchReorder);
  EXPECT_EQ(looped_first->scratch_items, (std::vector<std::uint32_t>{12, 11}));
  auto looped_last = run({{"sort-items", {"has_loop:desc"}}});
  ASSERT_TRUE(looped_last) << looped_last.error().message;
  EXPECT_EQ(looped_last->kind, Kind::TreeSteps) << "the list has that order already";
}

TEST_F(ScratchCommand, RefusalsComeBeforeAnyChange) {
  // The mark stands for the list as it is now; a reference such as scratch:#1@mark is accepted
  // while the two agree.
  const std::string mark = q::scratch_list_mark_of(scratch);
  std::string other = mark;
  // Swapping the last character guarantees a different mark of the same length: one that ends in 0
  // gets a 1, any other ending gets a 0.
  other.back() = other.back() == '0' ? '1' : '0';
  const std::string one_at_a_time =
      "scratch: takes one change at a time: --move-item \u2026 --to-position n, --sort-items <key> or --remove <conditions> --yes";
  // The table also fixes which refusal wins when several apply. --to-position 0 beside
  // --sort-items is refused for its value and not for being two changes, so the position is
  // checked before the changes are counted.
  struct Case {
    tree::OptionMap options;
    const char* code;
    // Without a value the message is not compared, which leaves the wording of the stale refusal
    // open.
    std::optional<std::string> message;
    // nullopt skips the check, while an empty string demands that there is no hint text; an absent
    // hint and an empty one both pass, as value_or turns the first into the second.
    std::optional<std::string> hint = std::nullopt;
  } cases[] = {
      {{{"delete-source", {"true"}}, {"sort-items", {"random"}}}, "badArgs",
       "--delete-source applies only to scratch: --add <path>, not to reordering or removing in scratch:"},
      {{{"name", {"X"}}}, "badArgs", "scratch: does not take --name",
       "scratch: takes --add <path>, --move-item \u2026 --to-position n, --sort-items <key> or --remove <conditions> --yes"},
      {{{"keep", {"{}"}}, {"sort-items", {"random"}}}, "badArgs", "scratch: does not take --keep"},
      {{{"move-item", {"scratch:#1"}}}, "badArgs", "--move-item and --to-position go together (one pair)"},
      {{{"to-position", {"1"}}}, "badArgs", "--move-item and --to-position go together (one pair)"},
      {{{"sort-items", {"random"}}, {"remove", {R"({"in":"scratch:"})"}}}, "badArgs", one_at_a_time, ""},
      {{}, "badArgs", one_at_a_time, ""},
      // Half a move beside another change is two changes, not half a pair.
      {{{"move-item", {"scratch:#1"}}, {"sort-items", {"random"}}}, "badArgs", one_at_a_time},
      {{{"to-position", {"0"}}, {"sort-items", {"random"}}}, "badArgs", "--to-position expects a position from 1 (1 = first), got: 0"},
      // scratch: spelled another way copies nothing in: --add is no change of the list.
      {{{"add", {"/tmp/take.wav"}}, {"delete-source", {"true"}}}, "badArgs", one_at_a_time},
      {{{"add", {"/tmp/take.wav"}}, {"sort-items", {"random"}}}, "badArgs",
       "scratch: --add <path> does not combine with --sort-items"},
      {{{"sort-items", {"Duration"}}}, "badArgs", "--sort-items: unknown key Duration"},
      {{{"move-item", {"/data/foley/Doors/door.wav"}}, {"to-position", {"1"}}}, "badArgs",
       "in scratch:, --move-item takes scratch:#<n>, got: /data/foley/Doors/door.wav"},
      {{{"move-item", {"scratch:#5"}}, {"to-position", {"1"}}}, "notFound", "no scratch:#5 in the Scratch tab (it has 2 sounds)"},
      {{{"move-item", {"scratch:#1"}}, {"to-position", {"3"}}}, "badArgs", "--to-position 3 is out of range: it can be 1 to 2"},
      // A position counted in another list than the current one.
      {{{"move-item", {"scratch:#1@" + other}}, {"to-position", {"2"}}}, "stale", std::nullopt},
  };
  for (const auto& c : cases) {
    auto change = run(c.options);
    ASSERT_FALSE(change) << c.message.value_or(c.code);
    EXPECT_EQ(change.error().code, c.code);
    if (c.message) {
      EXPECT_EQ(change.error().message, *c.message);
    }
    if (c.hint) {
      EXPECT_EQ(change.error().hint.value_or(""), *c.hint);
    }
  }
  // The current list's mark is fine.
  EXPECT_TRUE(run({{"move-item", {"scratch:#1@" + mark}}, {"to-position", {"2"}}}));
  // Without a Scratch tab nothing else is looked at.
  auto absent = tree::update_scratch_cmd(*db, {{"add", {"/tmp/take.wav"}}, {"name", {"X"}}}, {}, {}, false);
  // The options include --name, which the table above shows refused as badArgs. Getting notReady
  // instead proves that the absent list source is noticed first.
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().code, "notReady");
  EXPECT_EQ(absent.error().message, "the Scratch tab is not available");
}

// A plain TEST is enough because the check looks at nothing but the options.
TEST(ScratchAddAlone, NamesTheFirstOptionItDoesNotCombineWith) {
  // This is the order in which the check must look for conflicts. With i = 0 all nine options are
  // present and --name must be reported, although keep and move-item come before it in the
  // alphabet.
  const std::vector<std::string> order = {"name", "parent", "top", "position", "move-item", "to-position", "sort-items", "remove", "keep"};
  for (std::size_t i = 0; i < order.size(); ++i) {
    SCOPED_TRACE(order[i]);
    // This option and every later one: the first of them is named.
    tree::OptionMap options{{"add", {"/tmp/take.wav"}}, {"delete-source", {"true"}}, {"dry-run", {"true"}}};
    // The value x is no valid position or sort key, so the test also shows that the combination is
    // refused before any value is read.
    for (std::size_t j = i; j < order.size(); ++j) options[order[j]] = {"x"};
    auto refused = tree::check_scratch_add_alone(options);
    // Here a true result means a refusal was found, the opposite of the Result values above.
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, "badArgs");
    EXPECT_EQ(refused->message, "scratch: --add <path> does not combine with --" + order[i]);
    EXPECT_EQ(refused->hint, "run the import and the other change as two commands");
  }
  // Options that belong to the import itself may stand beside --add, so no refusal comes back.
  EXPECT_FALSE(tree::check_scratch_add_alone({{"add", {"/tmp/take.wav"}}, {"delete-source", {"true"}},
                                              {"delete-source-dir", {"true"}}, {"smart", {"{}"}}, {"dry-run", {"true"}}}));
}

}  // namespace
}  // namespace orvane::cli::plans
