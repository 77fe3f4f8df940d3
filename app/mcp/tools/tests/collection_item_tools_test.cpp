// Adding, removing and reordering collection members on a real catalogue:
// display positions, the 20,000-member cap, the user's collections reached
// by their number, locks, and calls that change nothing keeping the previous
// undo step.
#include "collection_tools_bodies.h"
#include "collection_tools_fixture.h"
#include "domain_change_events/op_index.h"
#include "test_support/log_capture.h"

namespace orvane::mcp_tools::testing {
namespace {

using Members = std::vector<std::pair<int, int>>;

// Drives the add, remove and reorder tools on small collections of kicks and checks the stored
// order after each call and after an undo. Expected orders are written with kicks(), where the
// numbers are file ids of library 1. The user's own collections are reached through
// number_of_collection(), which switches the operation index on, numbers the tree and looks the
// number up, so whatever is to be numbered must exist before that call.
class CollectionItemToolsTest : public CollectionToolsTest {
 protected:
  // Kicks 1 to 5 of library 1: A B C D E.
  Members kicks(std::initializer_list<int> files) {
    Members out;
    for (int f : files) out.emplace_back(1, f);
    return out;
  }
  // The operation index on and numbered now.
  std::string number_of_collection(const std::string& uuid) {
    // OR REPLACE lets a test call this more than once without clashing with the rows of the first
    // call.
    core("INSERT OR REPLACE INTO app_config (key, value) VALUES ('ai_integration_enabled', '1'), "
         "('mcp_op_index_enabled', '1')");
    // Registered on the first call; later calls find it there and renumber the same state.
    if (!registry->try_get<domain::change_events::OpIndexState>()) registry->manage(op_index_state);
    // The lock is held until the function returns. The rebuild writes to the guarded state and
    // numbers below refers into it, so releasing it earlier would leave that reference
    // unprotected.
    auto inner = op_index_state->inner.lock();
    EXPECT_TRUE(inner);
    EXPECT_TRUE(domain::change_events::rebuild_op_index(*db, **inner));
    const auto& numbers =
        (*inner)->numbering[static_cast<std::size_t>(domain::change_events::OpIndexTree::Collection)].numbers;
    auto it = numbers.find(uuid);
    // An unknown identity gives a question mark, which callers can test for, in place of a number.
    return it == numbers.end() ? std::string("?") : std::to_string(it->second);
  }
  // Kept as a member so that the object handed to the registry is the same one read here.
  // GoogleTest builds a new fixture for each test, so numbers do not carry over.
  std::shared_ptr<domain::change_events::OpIndexState> op_index_state =
      std::make_shared<domain::change_events::OpIndexState>(true);
};

TEST_F(CollectionItemToolsTest, AddingSkipsMembersAndAnAddOfNothingKeepsTheUndoStep) {
  std::uint32_t id = own_collection("Mix", 3);
  std::string rain = search(R"({"queries":["rain"]})")["result_handle"];
  // The order is applied before take_top cuts: by descending name the first two are rain 10 and
  // rain 9, not rain 1 and 2. They are appended in that order behind the three kicks, and the
  // padded upper-case DESC is accepted.
  Answer a = call("orvane_collection_add_items",
                  Json{{"collection_id", id}, {"result_handle", rain}, {"take_top", 2}, {"order_by", "name"},
                       {"order", " DESC "}});
  ASSERT_TRUE(a.ok) << a.message;
  EXPECT_EQ(a.reply.dump(), "{\"added\":2,\"total\":5,\"limit_exceeded\":false}");
  EXPECT_EQ(members(id), (Members{{1, 1}, {1, 2}, {1, 3}, {2, 10}, {2, 9}}));

  // Everything already there: nothing is written and the add stays undoable.
  std::string kick = search(R"({"queries":["kick"]})")["result_handle"];
  Answer again = call("orvane_collection_add_items",
                      Json{{"collection_id", id}, {"result_handle", kick}, {"take_top", 3}});
  ASSERT_TRUE(again.ok) << again.message;
  EXPECT_EQ(again.reply.dump(), "{\"added\":0,\"total\":5,\"limit_exceeded\":false}");
  // Had the empty add recorded a step, this undo would take that one back and the two rain files
  // would still be there.
  ASSERT_TRUE(undo().ok);
  EXPECT_EQ(members(id), kicks({1, 2, 3}));
}

// The added members' positions cannot be read back and the members cannot
// be taken out again either: the log says a part of the add remains.
TEST_F(CollectionItemToolsTest, AnAddThatCannotBeTakenBackSaysAPartOfItRemains) {
  std::uint32_t id = own_collection("Mix", 3);
  std::string rain = search(R"({"queries":["rain"]})")["result_handle"];
  // The first trigger replaces the time of each inserted row with text that is no number; the
  // second aborts any delete. They are created after own_collection has filled the collection,
  // because they would act on its inserts as well.
  core("CREATE TRIGGER unreadable_added AFTER INSERT ON list_items BEGIN "
       "UPDATE list_items SET added_at = 'unreadable' WHERE rowid = NEW.rowid; END;"
       "CREATE TRIGGER members_stay BEFORE DELETE ON list_items BEGIN SELECT RAISE(ABORT, 'injected'); END;");
  // The capture has to be alive before the call, since it is the call that writes the log line.
  orvane::testing::LogCapture log("error");
  Answer a = call("orvane_collection_add_items", Json{{"collection_id", id}, {"result_handle", rain}, {"take_top", 2}});
  EXPECT_FALSE(a.ok) << a.reply.dump();
  // This literal repeats the text the tool logs, so the two have to be changed together.
  EXPECT_EQ(log.count("変更系: コレクション追加の自己補償に失敗 (部分状態が残存)"), 1u) << log.text();
}

TEST_F(CollectionItemToolsTest, AFileIdBeyond32BitsIsAddedRemovedAndRestoredWhole) {
  // 4294967303 is 2^32 + 7: cut to 32 bits it would name rain 7.
  add_file(2, 4294967303LL, "Rain/storm.wav", ", duration_ms, rating, sample_rate, channels", ", 60000, 5, 44100, 2");
  rebuild_index();
  std::uint32_t id = own_collection("Mix", 1);
  // The ids are compared as text because the int pairs of members() could not hold this one.
  const std::string order_sql = "SELECT group_concat(library_id || ':' || file_id) FROM (SELECT library_id, file_id "
                                "FROM list_items WHERE list_id = " + std::to_string(id) + " ORDER BY position)";
  std::string storm = search(R"({"queries":["storm"]})")["result_handle"];
  Answer added = call("orvane_collection_add_items", Json{{"collection_id", id}, {"result_handle", storm}});
  ASSERT_TRUE(added.ok) << added.message;
  EXPECT_EQ(added.reply["added"], 1);
  EXPECT_EQ(text(order_sql), "1:1,2:4294967303");

  // Positions are 1-based, so 2 names the storm file behind kick 1.
  Answer removed = call("orvane_collection_remove_items", Json{{"collection_id", id}, {"positions", {2}}});
  ASSERT_TRUE(removed.ok) << removed.message;
  EXPECT_EQ(removed.reply["removed"], 1);
  EXPECT_EQ(text(order_sql), "1:1");
  ASSERT_TRUE(undo().ok);  // the journal keeps the whole id
  EXPECT_EQ(text(order_sql), "1:1,2:4294967303");
}

TEST_F(CollectionItemToolsTest, TheCapLetsInWhatFitsInSelectionOrderAndReportsTheRest) {
  // Ten wind files with ids 101 to 110 join the ten kicks and ten rain files, giving a handle of
  // 30.
  for (int i = 1; i <= 10; ++i) {
    add_file(2, 100 + i, "Wind/wind " + std::to_string(i) + ".wav", ", duration_ms", ", 1000");
  }
  rebuild_index();
  std::uint32_t id = own_collection("Full", 1);
  // 19,990 members of a library the handle does not touch.
  core("DELETE FROM list_items WHERE list_id = " + std::to_string(id));
  // The recursive query counts from 1 to 19990 and writes a row for each number. That leaves
  // 20,000 - 19,990 = 10 places for the 30 files of the handle.
  core("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 19990) "
       "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) SELECT " +
       std::to_string(id) + ", 9, i, i, 0 FROM n");
  std::string all = search(R"({"queries":["kick","rain","wind"]})")["result_handle"];
  ASSERT_EQ(search(R"({"queries":["kick","rain","wind"]})")["total_count"], 30);

  Answer a = call("orvane_collection_add_items", Json{{"collection_id", id}, {"result_handle", all}});
  ASSERT_TRUE(a.ok) << a.message;
  // Reaching the cap is no error: the call succeeds, adds what fits and reports the rest through
  // limit_exceeded.
  EXPECT_EQ(a.reply.dump(), "{\"added\":10,\"total\":20000,\"limit_exceeded\":true}");
  // By name: the ten kicks come first.
  EXPECT_EQ(count("SELECT COUNT(*) FROM list_items WHERE list_id = " + std::to_string(id) + " AND library_id = 1"), 10);

  // Full: nothing fits, nothing is written, the partial add stays the undo step.
  Answer full = call("orvane_collection_add_items", Json{{"collection_id", id}, {"result_handle", all}});
  ASSERT_TRUE(full.ok) << full.message;
  // The ten kicks are members by now and the other twenty files find no place, so added is 0 while
  // the flag stays set.
  EXPECT_EQ(full.reply.dump(), "{\"added\":0,\"total\":20000,\"limit_exceeded\":true}");
  ASSERT_TRUE(undo().ok);
  // Back to 19,990 means the undo took the partial add; a step written by the full call would have
  // left 20,000.
  EXPECT_EQ(count("SELECT COUNT(*) FROM list_items WHERE list_id = " + std::to_string(id)), 19990);
}

TEST_F(CollectionItemToolsTest, RemovingByDisplayPositionAndUndoingPutsThemBack) {
  struct Case {
    std::vector<std::uint32_t> positions;
    Members left;       // empty: refused
    std::string error;  // the refusal
  };
  // Positions refer to the order before the call: {5, 1} removes kicks 5 and 1, and taking out the
  // first does not shift the meaning of 5. With five members, 0 and 6 are the nearest values
  // outside the range.
  const Case cases[] = {
      {{3}, kicks({1, 2, 4, 5}), ""},
      {{5, 1}, kicks({2, 3, 4}), ""},
      {{0}, {}, "position out of range (positions are 1-based display order)"},
      {{6}, {}, "position out of range (positions are 1-based display order)"},
      {{2, 2}, {}, "positions must not contain duplicates"},
      {{}, {}, "positions must not be empty"},
  };
  std::uint32_t id = own_collection("Five", 5);
  for (const auto& c : cases) {
    Answer a = call("orvane_collection_remove_items", Json{{"collection_id", id}, {"positions", c.positions}});
    if (c.error.empty()) {
      ASSERT_TRUE(a.ok) << a.message;
      EXPECT_EQ(a.reply["removed"], c.positions.size());
      EXPECT_EQ(a.reply["remaining"], 5 - c.positions.size());
      EXPECT_EQ(members(id), c.left);
      ASSERT_TRUE(undo().ok);
    } else {
      EXPECT_EQ(a.code, mcp::kInvalidParams);
      EXPECT_EQ(a.message, c.error);
    }
    // Checked for both branches: after an undo, and after a refusal that must not have touched
    // anything. The next case relies on these five.
    EXPECT_EQ(members(id), kicks({1, 2, 3, 4, 5}));
  }
  // The position would be valid; the call is refused for naming two targets, and neither is given
  // preference.
  Answer both = call("orvane_collection_remove_items",
                     Json{{"collection_id", id}, {"collection_index", "3"}, {"positions", {1}}});
  EXPECT_EQ(both.message, "pass exactly one of collection_id or collection_index");
  // Leaving the field out is reported as a parameter error, with a different message from the
  // empty list in the cases above.
  Answer missing = call("orvane_collection_remove_items", Json{{"collection_id", id}});
  EXPECT_EQ(missing.message, "failed to deserialize parameters: missing field `positions`");
}

TEST_F(CollectionItemToolsTest, ReorderFollowsTheDisplayOrderAndANoOpWritesNothing) {
  struct Case {
    std::vector<std::uint32_t> from;
    std::optional<std::uint32_t> before;
    Members expected;   // empty: refused
    std::string error;
  };
  // Moved items keep their display order whatever order they are named in: {4, 2} before 1 gives
  // 2, 4, 1, 3, 5. Moving 2 before 3 leaves it where it was, which is the no-op row. The end is
  // reached by omitting the anchor; 6 is refused for a collection of five.
  const Case cases[] = {
      {{3}, 1, kicks({3, 1, 2, 4, 5}), ""},
      {{1}, std::nullopt, kicks({2, 3, 4, 5, 1}), ""},
      {{4, 2}, 1, kicks({2, 4, 1, 3, 5}), ""},
      {{2}, 3, kicks({1, 2, 3, 4, 5}), ""},
      {{1}, 6, {}, "position out of range (positions are 1-based display order)"},
      {{2}, 2, {}, "before_position must not be one of from_positions (cannot insert before an item being moved)"},
      {{1, 1}, std::nullopt, {}, "positions must not contain duplicates"},
      {{}, std::nullopt, {}, "from_positions must not be empty"},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::uint32_t id = own_collection("Five " + std::to_string(++n), 5);
    // Created after the collection, so that it is the latest undo step when the reorder is called.
    std::uint32_t marker = own_folder("Marker");  // the undo step a no-op must keep
    Json args = {{"collection_id", id}, {"from_positions", c.from}};
    if (c.before) args["before_position"] = *c.before;
    Answer a = call("orvane_collection_reorder", args);
    if (!c.error.empty()) {
      EXPECT_EQ(a.message, c.error);
      EXPECT_EQ(members(id), kicks({1, 2, 3, 4, 5}));
      continue;
    }
    ASSERT_TRUE(a.ok) << a.message;
    EXPECT_EQ(a.reply["reordered"], c.from.size());
    EXPECT_EQ(members(id), c.expected) << args.dump();
    ASSERT_TRUE(undo().ok);
    EXPECT_EQ(members(id), kicks({1, 2, 3, 4, 5}));
    // A no-op left the folder's creation as the step that was undone.
    EXPECT_EQ(count("SELECT COUNT(*) FROM list_folders WHERE id = " + std::to_string(marker)),
              c.expected == kicks({1, 2, 3, 4, 5}) ? 0 : 1);
    // Clears the marker so that the next case can make a folder of the same name.
    core("DELETE FROM list_folders");
  }
}

TEST(CollectionReorderRule, TheScratchTabPlacesMovedItemsInTheOrderGiven) {
  // A B C D E with D and B (in that order) put before A.
  EXPECT_EQ(reordered_positions(5, {3, 1}, 0), (std::vector<std::size_t>{3, 1, 0, 2, 4}));
  // An anchor that is itself moved, or none: at the end.
  EXPECT_EQ(reordered_positions(3, {0}, std::nullopt), (std::vector<std::size_t>{1, 2, 0}));
}

TEST_F(CollectionItemToolsTest, ReorderTargetsOtherThanOwnCollectionsAndTheScratchTabAreRefused) {
  std::uint32_t id = own_collection("Five", 5);
  struct Case {
    Json args;
    std::string start;
  };
  // check is a known system collection that cannot be reordered, while recent is not a known name,
  // hence the different messages. The padded SCRATCH is recognised first and then refused because
  // the tab is unavailable.
  const Case cases[] = {
      {Json{{"collection_id", id}, {"system_collection", "scratch"}, {"from_positions", {1}}},
       "pass exactly ONE of collection_id"},
      {Json{{"system_collection", "check"}, {"from_positions", {1}}}, "only system_collection \"scratch\""},
      {Json{{"system_collection", "recent"}, {"from_positions", {1}}}, "system_collection must be one of"},
      {Json{{"system_collection", " SCRATCH "}, {"from_positions", {1}}}, "the Scratch tab is unavailable"},
      {Json{{"collection_id", static_cast<std::uint32_t>(user_collection("Mine"))}, {"from_positions", {1}}},
       "this id was not created by MCP in this app session"},
  };
  for (const auto& c : cases) {
    Answer a = call("orvane_collection_reorder", c.args);
    EXPECT_EQ(a.code, mcp::kInvalidParams) << c.args.dump();
    EXPECT_EQ(a.message.rfind(c.start, 0), 0u) << c.args.dump() << " → " << a.message;
  }
  // The loop compares code and message alone; this repeats one call to see that the refused name
  // is echoed in data.
  Answer recent = call("orvane_collection_reorder", Json{{"system_collection", "recent"}, {"from_positions", {1}}});
  EXPECT_EQ(recent.data, (Json{{"input", "recent"}}));
}

TEST_F(CollectionItemToolsTest, ALockedCollectionRefusesEveryItemEdit) {
  std::uint32_t id = own_collection("Five", 5);
  std::string rain = search(R"({"queries":["rain"]})")["result_handle"];
  core("UPDATE lists SET locked = 1 WHERE id = " + std::to_string(id));
  // The arguments would be valid on an unlocked collection of five, so the lock is the one reason
  // left for a refusal.
  const std::pair<const char*, Json> calls[] = {
      {"orvane_collection_add_items", Json{{"collection_id", id}, {"result_handle", rain}}},
      {"orvane_collection_remove_items", Json{{"collection_id", id}, {"positions", {1}}}},
      {"orvane_collection_reorder", Json{{"collection_id", id}, {"from_positions", {2}}, {"before_position", 1}}},
  };
  for (const auto& [tool, args] : calls) {
    Answer a = call(tool, args);
    EXPECT_EQ(a.code, mcp::kInvalidParams) << tool;
    EXPECT_EQ(a.message.rfind("this collection is locked in the app UI", 0), 0u) << tool << " → " << a.message;
  }
  EXPECT_EQ(members(id), kicks({1, 2, 3, 4, 5}));
}

TEST_F(CollectionItemToolsTest, TheUsersCollectionIsReachedByItsNumberAndOnlyAPlainOne) {
  std::int64_t mine = user_collection("Mine");
  user_folder("Box");
  // The collection and the folder both exist by now, so both can be numbered. The second call
  // renumbers the tree, and the number read here is still used afterwards: nothing was added or
  // moved in between.
  std::string number = number_of_collection("list#ul-Mine");
  std::string folder = number_of_collection("lfolder#uf-Box");
  ASSERT_NE(number, "?");
  std::string rain = search(R"({"queries":["rain"]})")["result_handle"];
  Answer a = call("orvane_collection_add_items",
                  Json{{"collection_index", number}, {"result_handle", rain}, {"take_top", 3}});
  ASSERT_TRUE(a.ok) << a.message;
  EXPECT_EQ(a.reply["added"], 3);
  // The collection started out empty, so its members are exactly the three added; position 2 below
  // is therefore rain 2.
  EXPECT_EQ(members(static_cast<std::uint32_t>(mine)), (Members{{2, 1}, {2, 2}, {2, 3}}));
  Answer removed = call("orvane_collection_remove_items", Json{{"collection_index", number}, {"positions", {2}}});
  ASSERT_TRUE(removed.ok) << removed.message;
  EXPECT_EQ(removed.reply.dump(), "{\"removed\":1,\"remaining\":2}");

  // The number is valid but belongs to a folder. A folder can serve as a search scope, yet it has
  // no member positions of its own to remove from.
  Answer wrong = call("orvane_collection_remove_items", Json{{"collection_index", folder}, {"positions", {1}}});
  EXPECT_EQ(wrong.message, "collection_index must point to a plain collection (not a smart collection or folder)");
  EXPECT_EQ(wrong.data, (Json{{"input", folder}}));
}

}  // namespace
}  // namespace orvane::mcp_tools::testing
