// orvane_undo / orvane_redo over the step shared with the command line.
#include "tree_tools_fixture.h"

namespace orvane::mcp_tools::testing {
namespace {

using domain::mutation::testing::run_three_record_change;
using infra::database::testing::lib_exec;
using infra::database::testing::lib_uuid;

class UndoTools : public TreeToolsTest {};

TEST_F(UndoTools, RefusalsAreInvalidParamsAndChangeNothing) {
  struct Case {
    const char* name;
    bool change_first;
    std::vector<std::string> calls;  // the last one is checked
    std::string message;
  };
  const Case cases[] = {
      {"undo with no step", false, {"orvane_undo"}, "undo-nothing"},
      {"redo with no step", false, {"orvane_redo"}, "redo-nothing"},
      {"undo twice", true, {"orvane_undo", "orvane_undo"}, "undo-already-undone"},
      {"redo without undo", true, {"orvane_redo"}, "redo-nothing"},
      {"redo twice", true, {"orvane_undo", "orvane_redo", "orvane_redo"}, "redo-nothing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    history.clear();
    if (c.change_first) {
      ASSERT_TRUE(run_three_record_change(db(), index, history));
    }
    ToolCall last;
    for (const auto& tool : c.calls) last = call(tool);
    EXPECT_FALSE(last.ok);
    EXPECT_EQ(last.code, -32602);
    EXPECT_EQ(last.text, c.message);
    auto entries = activity();
    ASSERT_FALSE(entries.empty());
    EXPECT_FALSE(entries.back().ok);
    EXPECT_EQ(entries.back().detail, "ERR code=-32602");
  }
}

// A change made by the command line's runner is taken back by the assistant:
// one step shared by both. Redo re-applies exactly what the undo reverted.
TEST_F(UndoTools, UndoThenRedoOfACommandLineChangeAnnouncesWhatChanged) {
  const std::string before = dump();
  ASSERT_TRUE(run_three_record_change(db(), index, history));
  const std::string after = dump();

  // The command line's step is named by what it holds, without its command
  // line (which may carry paths), as the command line's undo names it.
  history.describe(history.current().generation, "2026-01-01T00:00:00Z\torvane update sounds /home/me/a.wav\t-\tok\tundo:available");
  const std::string named = R"x("operation":"a change made on the command line (2 rating changes, 2 tag changes, 2 collection item changes)")x";
  auto undone = call("orvane_undo", R"({"ignored": 1})");
  ASSERT_TRUE(undone.ok) << undone.text;
  EXPECT_EQ(undone.text, R"({"reverted":6,"skipped":0,)" + named + "}");
  EXPECT_EQ(dump(), before);
  EXPECT_EQ(activity().back().detail, "reverted=6 skipped=0");
  auto changed = host->payloads("data-changed");
  ASSERT_FALSE(changed.empty());
  EXPECT_FALSE(host->payloads("rating-changed").empty());

  auto redone = call("orvane_redo");
  ASSERT_TRUE(redone.ok) << redone.text;
  EXPECT_EQ(redone.text, R"({"reverted":6,"skipped":0,)" + named + "}");
  EXPECT_EQ(dump(), after);
}

// The user re-rated one sound by hand after the change: that item is skipped,
// and the two counts add up to the step's items; redo leaves it alone.
TEST_F(UndoTools, AHandEditAfterTheChangeIsSkippedAndNotRedone) {
  ASSERT_TRUE(run_three_record_change(db(), index, history));
  lib_exec(db(), lib_uuid(2), "UPDATE files SET rating = 5 WHERE id = 2");
  auto undone = call("orvane_undo");
  ASSERT_TRUE(undone.ok) << undone.text;
  EXPECT_EQ(undone.reply["reverted"], 5);
  EXPECT_EQ(undone.reply["skipped"], 1);
  EXPECT_EQ(undone.reply["operation"], "a change made through MCP (2 rating changes, 2 tag changes, 2 collection item changes)");
  auto redone = call("orvane_redo");
  ASSERT_TRUE(redone.ok) << redone.text;
  EXPECT_EQ(redone.reply["reverted"].get<int>() + redone.reply["skipped"].get<int>(), 5);
  EXPECT_NE(dump().find("rating 2:2=5"), std::string::npos) << dump();
}

TEST_F(UndoTools, ShutdownRefusesWithoutTouchingTheStep) {
  ASSERT_TRUE(run_three_record_change(db(), index, history));
  const std::string after = dump();
  exiting = true;
  auto refused = call("orvane_undo");
  EXPECT_EQ(refused.code, -32603);
  EXPECT_EQ(refused.text, mcp::kShutdownRefusal);
  EXPECT_EQ(dump(), after);
  EXPECT_TRUE(activity().empty());
  EXPECT_FALSE(history.current().undone);
}

}  // namespace
}  // namespace orvane::mcp_tools::testing
