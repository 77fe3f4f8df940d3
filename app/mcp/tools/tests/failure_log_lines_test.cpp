// What the assistant's reorders write to the log when what they reorder
// cannot be read or moved: each failure its own line, in the words of a
// change, and the answer the assistant is given.
#include <functional>

#include "collection_tools_fixture.h"
#include "test_support/log_capture.h"

namespace orvane::mcp_tools::testing {
namespace {

// Adds an open Scratch tab with two sounds, and numbered trees, to what the base fixture sets up.
// Two sounds are needed because the reorder below moves position 2 in front of position 1.
class FailureLogLines : public CollectionToolsTest {
 protected:
  void SetUp() override {
    open_scratch();
    scratch("INSERT INTO items (file_name, added_at, sort_order, size_bytes, modified_at) VALUES "
            "('A.wav', 0, 1, 1, 0), ('B.wav', 0, 2, 1, 0)");
    number_trees();
  }
  void scratch(const std::string& sql) { exec_scratch(sql); }
};

TEST_F(FailureLogLines, AnAssistantsReorderThatCannotReadOrMoveLogsAsAChange) {
  // The damage and its repair are functions because the rows break different databases: Scratch
  // through scratch(), the catalogue through core().
  struct Case {
    const char* what;
    std::function<void()> breaks;
    std::function<void()> mends;
    const char* tool;
    Json args;
    const char* line;
    const char* not_line;  // the same failure in a reading tool's words
    const char* answer;
  };
  // library_ref gives the node to move; adding the new parent's number turns the same object into
  // the full arguments of the reorder.
  Json into_weather = library_ref(1);
  into_weather["new_parent_index"] = weather_ref()["index"];
  const Case cases[] = {
      {"the Scratch tab cannot be read", [&] { scratch("ALTER TABLE items RENAME TO items_away"); },
       [&] { scratch("ALTER TABLE items_away RENAME TO items"); }, "orvane_collection_reorder",
       Json{{"system_collection", "scratch"}, {"from_positions", {2}}, {"before_position", 1}},
       "変更系: スクラッチ一覧の取得に失敗", "MCP: スクラッチ一覧の取得に失敗", "failed to read the Scratch tab"},
      {"the Scratch tab cannot be read by a tool that only reads it",
       [&] { scratch("ALTER TABLE items RENAME TO items_away"); },
       [&] { scratch("ALTER TABLE items_away RENAME TO items"); }, "orvane_collection_stats",
       Json{{"system_collection", "scratch"}}, "MCP: スクラッチ一覧の取得に失敗", "変更系: スクラッチ一覧の取得に失敗",
       "failed to read the Scratch tab"},
      {"the catalogue refuses the move",
       [&] { core("CREATE TRIGGER refuse BEFORE UPDATE ON libraries BEGIN SELECT RAISE(ABORT, 'refused'); END"); },
       [&] { core("DROP TRIGGER refuse"); }, "orvane_node_reorder", into_weather, "変更系: node_reorder の適用に失敗",
       nullptr, "failed to reorder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The damage is done before the capture starts, so the lines counted below come from the tool
    // call and not from the setup.
    c.breaks();
    orvane::testing::LogCapture log;
    Answer a = call(c.tool, c.args);
    // Repaired before the first assertion, because a failed ASSERT leaves the test at once and
    // would skip the repair. The next row also needs the table back and the trigger gone.
    c.mends();
    ASSERT_FALSE(a.ok) << a.reply.dump();
    // An internal error, not kInvalidParams: the arguments are good and it is the storage that
    // fails.
    EXPECT_EQ(a.code, mcp::kInternalError);
    EXPECT_EQ(a.message, c.answer);
    // Exactly one line: a second would mean that two layers logged the same failure.
    EXPECT_EQ(log.count(c.line), 1u) << log.text();
    if (c.not_line) {
      // The two Scratch rows swap these lines: the same unreadable table must log as a change for
      // the reorder and as a read for the stats.
      EXPECT_EQ(log.count(c.not_line), 0u) << log.text();
    }
  }
  // The trigger's ABORT undoes the refused update, so the library must still have no parent
  // folder.
  EXPECT_EQ(count("SELECT COUNT(*) FROM libraries WHERE id = 1 AND parent_folder_id IS NULL"), 1) << "the library stayed where it was";
}

// The assistant's own collection whose members or place cannot be read or
// written: the member read logs in the tools' words, the move as a change.
TEST_F(FailureLogLines, AnAssistantsCollectionThatCannotBeReadOrMovedNamesTheFailure) {
  const auto kicks = own_collection("Kicks");
  const auto folder = own_folder("Folder");
  // Plain SQL is enough here, since both rows break and mend the catalogue through core().
  struct Case {
    const char* what;
    const char* breaks;
    const char* mends;
    const char* tool;
    Json args;
    const char* line;
    const char* answer;
  };
  const Case cases[] = {
      {"the members cannot be read for a tag change", "ALTER TABLE list_items RENAME TO list_items_away",
       "ALTER TABLE list_items_away RENAME TO list_items", "orvane_tag_apply",
       Json{{"tag_ids", {1}}, {"collection_id", kicks}}, "MCP: コレクション項目の取得に失敗",
       "failed to resolve the tag targets"},
      {"the catalogue refuses the move",
       "CREATE TRIGGER refuse BEFORE UPDATE ON lists BEGIN SELECT RAISE(ABORT, 'refused'); END", "DROP TRIGGER refuse",
       "orvane_collection_move", Json{{"id", kicks}, {"kind", "collection"}, {"new_parent_folder_id", folder}},
       "変更系: コレクション / フォルダの移動に失敗", "failed to move the collection/folder"},
  };
  Answer made = call("orvane_tag_create", Json{{"path", "Mine"}});
  ASSERT_TRUE(made.ok) << made.message;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json args = c.args;
    // The table was built before the tag existed, so the id of the created tag goes in here. The
    // row is meant to fail on the unreadable members, not on an unknown tag.
    if (args.contains("tag_ids")) args["tag_ids"] = Json::array({made.reply["leaf_tag_id"]});
    core(c.breaks);
    orvane::testing::LogCapture log;
    Answer a = call(c.tool, args);
    core(c.mends);
    ASSERT_FALSE(a.ok) << a.reply.dump();
    EXPECT_EQ(a.code, mcp::kInternalError);
    EXPECT_EQ(a.message, c.answer);
    EXPECT_EQ(log.count(c.line), 1u) << log.text();
  }
  // The refused move must leave Kicks at the top level, not inside the folder it was sent to.
  EXPECT_EQ(count("SELECT COUNT(*) FROM lists WHERE id = " + std::to_string(kicks) + " AND parent_folder_id IS NULL"), 1);
}

}  // namespace
}  // namespace orvane::mcp_tools::testing
