// orvane_collection_filter on a real catalogue and index: an own collection
// keeps or loses its matching members as one undo step (members the index no
// longer holds always stay), a system collection is narrowed into a handle
// in its own order and never changed.
#include "collection_tools_fixture.h"

namespace orvane::mcp_tools::testing {
namespace {

using Members = std::vector<std::pair<int, int>>;

// Runs the filter tool against a collection of eight known members and against the system
// collections, comparing the reply, the members left and the effect of one undo. For an own
// collection, mixed() builds the starting state, filter() makes the call and members() reads the
// result back in display order. For the play history and Checked the call returns a handle, which
// is saved into a fresh collection so that its order can be read the same way.
class CollectionFilterToolTest : public CollectionToolsTest {
 protected:
  // Kicks 1-5 (48 kHz, ratings 0-4) and rain 1-3 (44.1 kHz, rating 5).
  std::uint32_t mixed() {
    // The kicks go in first and the rain is appended, so the display order is library 1 files 1-5,
    // then library 2 files 1-3.
    std::uint32_t id = own_collection("Mixed", 5);
    std::string rain = search(R"({"queries":["rain"]})")["result_handle"];
    Answer a = call("orvane_collection_add_items", Json{{"collection_id", id}, {"result_handle", rain}, {"take_top", 3}});
    // An ASSERT macro cannot be used in a function that returns a value, so a failed setup is
    // recorded here and the test runs on.
    EXPECT_TRUE(a.ok) << a.message;
    return id;
  }
  Answer filter(Json args) { return call("orvane_collection_filter", args); }
};

TEST_F(CollectionFilterToolTest, KeepingOrRemovingTheMatchesIsOneUndoStep) {
  struct Case {
    const char* action;
    Json reply;
    Members left;
  };
  // 44.1 kHz matches the three rain files in both rows: keeping them removes 8 - 3 = 5 kicks,
  // removing them leaves those 5. The padded, mixed-case action shows that blanks and case are
  // ignored.
  const Case cases[] = {
      {"keep_matching", Json{{"matched", 3}, {"removed", 5}, {"remaining", 3}}, Members{{2, 1}, {2, 2}, {2, 3}}},
      {"  REMOVE_matching ", Json{{"matched", 3}, {"removed", 3}, {"remaining", 5}},
       Members{{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}}},
  };
  std::uint32_t id = mixed();
  const Members all = members(id);
  for (const auto& c : cases) {
    Answer a = filter(Json{{"collection_id", id}, {"action", c.action}, {"sample_rates", {44100}}});
    ASSERT_TRUE(a.ok) << a.message;
    // Comparing the text also fixes the order of the keys and rules out an extra one such as
    // warnings.
    EXPECT_EQ(a.reply.dump(), c.reply.dump()) << c.action;
    EXPECT_EQ(members(id), c.left) << c.action;
    // A single undo has to restore members and order alike; the next case starts from this state.
    ASSERT_TRUE(undo().ok);
    EXPECT_EQ(members(id), all);
  }
}

TEST_F(CollectionFilterToolTest, MembersTheIndexLacksStayAndAnUnchangedCollectionKeepsTheUndoStep) {
  std::uint32_t id = mixed();
  // Written straight to the table because no index entry exists for library 9. Position 99999 puts
  // it behind the other eight.
  core("INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES (" + std::to_string(id) +
       ", 9, 999, 99999, 0)");
  // Every indexed member is rated 0 or more: nothing to remove.
  Answer all = filter(Json{{"collection_id", id}, {"action", "keep_matching"}, {"min_rating", 0}});
  ASSERT_TRUE(all.ok) << all.message;
  // matched counts the eight members the index knows, while remaining also counts the ninth, which
  // no condition can be tested on.
  EXPECT_EQ(all.reply.dump(), "{\"matched\":8,\"removed\":0,\"remaining\":9}");
  Answer rated = filter(Json{{"collection_id", id}, {"action", "remove_matching"}, {"min_rating", 3}});
  ASSERT_TRUE(rated.ok) << rated.message;
  // Kicks 4 and 5 (ratings 3, 4) and the rain (5) go; the unindexed member stays.
  EXPECT_EQ(members(id), (Members{{1, 1}, {1, 2}, {1, 3}, {9, 999}}));
  // This takes back the second filter, which removed five: 4 + 5 = 9.
  ASSERT_TRUE(undo().ok);
  EXPECT_EQ(members(id).size(), 9u);
}

// Conditions that hold no member (a query that finds nothing, a format no
// member has, a UCS category of the vocabulary no member is filed under) are
// the empty set they are: a keep removes every member, a removal none, each
// saying so. A UCS category outside the vocabulary names nothing and is
// refused, named, with nothing changed.
TEST_F(CollectionFilterToolTest, ConditionsThatHoldNoMemberAreTheEmptySetTheyAre) {
  const std::string kept_none =
      "the conditions match no item of the collection, so keep_matching removed every item it could judge";
  const std::string removed_none = "the conditions match no item of the collection, so nothing was removed";
  std::uint32_t id = mixed();
  const Members all = members(id);
  // The last category is written in lower case and is still accepted, unlike NOPE below.
  for (const Json& condition : {Json{{"queries", {"zzzznothing"}}}, Json{{"formats", {"aif"}}},
                                Json{{"ucs_categories", {"EXPLOSIONS"}}}, Json{{"ucs_categories", {"airblow"}}}}) {
    SCOPED_TRACE(condition.dump());
    // The copy holds just the condition at first; the same object then serves both actions, with
    // the action overwritten in between.
    Json args = condition;
    args["collection_id"] = id;
    args["action"] = "keep_matching";
    Answer kept = filter(args);
    ASSERT_TRUE(kept.ok) << kept.message;
    EXPECT_EQ(kept.reply, (Json{{"matched", 0}, {"removed", 8}, {"remaining", 0}, {"warnings", {kept_none}}}));
    EXPECT_TRUE(members(id).empty());
    // Both checks are fatal because the removal below counts on eight members being there again.
    ASSERT_TRUE(undo().ok);
    ASSERT_EQ(members(id), all);
    args["action"] = "remove_matching";
    Answer removed = filter(args);
    ASSERT_TRUE(removed.ok) << removed.message;
    EXPECT_EQ(removed.reply, (Json{{"matched", 0}, {"removed", 0}, {"remaining", 8}, {"warnings", {removed_none}}}));
    // No undo follows, as nothing was removed; the next condition finds the same eight members.
    EXPECT_EQ(members(id), all);
  }
  for (const char* action : {"keep_matching", "remove_matching"}) {
    // AIR is a valid entry, so this shows that one unknown entry refuses the whole call instead of
    // being dropped from the list.
    Answer refused = filter(Json{{"collection_id", id}, {"action", action}, {"ucs_categories", {"AIR", "NOPE"}}});
    EXPECT_EQ(refused.code, mcp::kInvalidParams) << refused.reply.dump();
    // rfind with position 0 can match at the very start alone, which makes this a prefix test; the
    // rest of the message is left open.
    EXPECT_EQ(refused.message.rfind("ucs_categories entry not in the UCS vocabulary (nothing was changed)", 0), 0u)
        << refused.message;
    EXPECT_EQ(refused.data, (Json{{"input", "NOPE"}}));
    EXPECT_EQ(members(id), all);
  }
}

TEST_F(CollectionFilterToolTest, RefusalsComeBeforeAnythingChanges) {
  std::uint32_t id = mixed();
  // Stands for a collection the user made, which the tool must not change through collection_id.
  const std::uint32_t users = static_cast<std::uint32_t>(user_collection("Mine"));
  struct Case {
    Json args;
    std::string start;
    Json data;
  };
  // Rows with two faults fix the order of the checks: the user's collection without an action is
  // told about the action, not about ownership. A library_scope of ALL and blank queries do not
  // count as conditions, so the fourth row has none, and the last row passes the Scratch tab's
  // text and scope checks and is stopped by the tab being unavailable.
  const Case cases[] = {
      {Json{{"collection_id", users}, {"sample_rates", {44100}}}, "action is required when filtering a collection", {}},
      {Json{{"collection_id", id}, {"action", "keep"}, {"sample_rates", {44100}}}, "invalid action", Json{{"input", "keep"}}},
      {Json{{"collection_id", users}, {"action", "keep_matching"}, {"sample_rates", {44100}}},
       "this id was not created by MCP in this app session", {}},
      {Json{{"collection_id", id}, {"action", "keep_matching"}, {"library_scope", "ALL"}, {"queries", {"  "}}},
       "at least one condition is required", {}},
      {Json{{"collection_id", id}, {"action", "keep_matching"}, {"formats", {"opus"}}}, "unsupported format",
       Json{{"input", "opus"}}},
      {Json{{"collection_id", id}, {"system_collection", "check"}, {"action", "keep_matching"}}, "pass exactly ONE of", {}},
      {Json{{"action", "keep_matching"}}, "pass exactly ONE of", {}},
      {Json{{"system_collection", "checked"}}, "system_collection must be one of", Json{{"input", "checked"}}},
      {Json{{"system_collection", "history"}, {"action", "remove_matching"}, {"min_rating", 1}},
       "system collections cannot be modified from here", {}},
      {Json{{"system_collection", "check"}, {"min_rating", 1}}, "Checked is empty", {}},
      {Json{{"system_collection", "history"}, {"library_scope", "all"}}, "at least one condition is required", {}},
      {Json{{"system_collection", "scratch"}, {"queries", {"rain"}}, {"formats", {"wav"}}},
       "the Scratch tab has no text", {}},
      {Json{{"system_collection", "scratch"}, {"has_loop", true}}, "at least one condition is required (formats", {}},
      {Json{{"system_collection", "scratch"}, {"library_scope", "others"}, {"channels", {2}}},
       "library_scope does not apply to the Scratch tab", {}},
      {Json{{"system_collection", " Scratch "}, {"queries", {""}}, {"formats", {"WAV"}}, {"library_scope", "ALL"}},
       "the Scratch tab is unavailable in this app session", {}},
  };
  const Members before = members(id);
  for (const auto& c : cases) {
    Answer a = filter(c.args);
    EXPECT_EQ(a.code, mcp::kInvalidParams) << c.args.dump();
    EXPECT_EQ(a.message.rfind(c.start, 0), 0u) << c.args.dump() << " → " << a.message;
    // A row with empty data demands that the refusal carries none; the others echo the offending
    // input as it was given.
    EXPECT_EQ(a.data, c.data) << c.args.dump();
  }
  // Compared once after the loop, so a failure here means that some call changed the collection
  // without telling which.
  EXPECT_EQ(members(id), before);
}

TEST_F(CollectionFilterToolTest, PlayHistoryIsNarrowedIntoAHandleInItsOwnOrder) {
  // Played: rain 2, kick 5, rain 1, rain 2 again (latest first: rain 2, rain 1, kick 5).
  core("INSERT INTO history_entries (library_id, file_id, played_at) VALUES (2, 2, 1), (1, 5, 2), (2, 1, 3), "
       "(2, 2, 4)");
  // No action is needed for a system collection. Kick 5 is rated 4 and the rain 5, so all played
  // files pass, and rain 2, played twice, counts once: 3 in total from 4 entries.
  Answer a = filter(Json{{"system_collection", "HISTORY"}, {"min_rating", 4}});
  ASSERT_TRUE(a.ok) << a.message;
  EXPECT_EQ(a.reply["total_count"], 3);
  EXPECT_EQ(a.reply["capped"], false);
  EXPECT_EQ(a.reply["revalidated"], false);
  EXPECT_FALSE(a.reply.contains("excluded_by_similarity"));
  // The four entries are still there: narrowing reads the history and leaves it alone.
  EXPECT_EQ(count("SELECT COUNT(*) FROM history_entries"), 4);

  // The handle keeps the history's order when it is saved.
  std::uint32_t id = own_collection("Saved", 1);
  // No order_by is passed, so the items arrive in the handle's order, behind kick 1, which the
  // collection already held.
  Answer added = call("orvane_collection_add_items",
                      Json{{"collection_id", id}, {"result_handle", a.reply["result_handle"]}});
  ASSERT_TRUE(added.ok) << added.message;
  EXPECT_EQ(members(id), (Members{{1, 1}, {2, 2}, {2, 1}, {1, 5}}));
}

TEST_F(CollectionFilterToolTest, CheckedIsNarrowedNewestFirst) {
  // The insertion order differs from the added_at order on purpose: newest first is rain 3 (30),
  // kick 2 (20), rain 4 (10). The 44.1 kHz condition then drops kick 2.
  core("INSERT INTO check_entries (library_id, file_id, added_at) VALUES (2, 4, 10), (2, 3, 30), (1, 2, 20)");
  Answer a = filter(Json{{"system_collection", "check"}, {"action", " Keep_Matching "}, {"sample_rates", {44100}}});
  ASSERT_TRUE(a.ok) << a.message;
  EXPECT_EQ(a.reply["total_count"], 2);
  std::uint32_t id = own_collection("Saved", 1);
  ASSERT_TRUE(call("orvane_collection_add_items", Json{{"collection_id", id}, {"result_handle", a.reply["result_handle"]}}).ok);
  EXPECT_EQ(members(id), (Members{{1, 1}, {2, 3}, {2, 4}}));
}

TEST_F(CollectionFilterToolTest, CheckedHoldsOnlyFilesTheirLibrariesStillHave) {
  // File ids are row ids of 64 bits: 4294967303 is 2^32 + 7, not rain 7.
  add_file(2, 4294967303LL, "Rain/storm.wav", ", duration_ms, rating, sample_rate, channels", ", 60000, 5, 44100, 2");
  // The rebuild must come before rain 3 is deleted below, or the index would no longer show a file
  // its library has lost.
  rebuild_index();
  core("INSERT INTO check_entries (library_id, file_id, added_at) VALUES (2, 4, 10), (2, 3, 30), (1, 2, 20), "
       "(2, 4294967303, 40)");
  // A scan removed rain 3 after it was checked; the index still shows it.
  lib(2, "DELETE FROM lib.files WHERE id = 3");
  // Both sample rates in use are allowed, so rain 3 can drop out just for being gone from its
  // library: 4 checks give 3 items.
  Answer a = filter(Json{{"system_collection", "check"}, {"sample_rates", {44100, 48000}}});
  ASSERT_TRUE(a.ok) << a.message;
  EXPECT_EQ(a.reply["total_count"], 3);
  std::uint32_t id = own_collection("Saved", 1);
  ASSERT_TRUE(call("orvane_collection_add_items", Json{{"collection_id", id}, {"result_handle", a.reply["result_handle"]}}).ok);
  // Read as text because Members holds int pairs, too narrow for the 64-bit id.
  EXPECT_EQ(text("SELECT group_concat(library_id || ':' || file_id) FROM (SELECT library_id, file_id FROM list_items "
                 "WHERE list_id = " + std::to_string(id) + " ORDER BY position)"),
            "1:1,2:4294967303,1:2,2:4");

  // Checks left only on removed files: Checked is empty, not an empty result.
  lib(1, "DELETE FROM lib.files WHERE id = 2");
  lib(2, "DELETE FROM lib.files WHERE id IN (4, 4294967303)");
  // The index was not rebuilt and still shows these files, so the refusal has to come from looking
  // at the libraries themselves.
  Answer empty = filter(Json{{"system_collection", "check"}, {"sample_rates", {44100}}});
  EXPECT_EQ(empty.code, mcp::kInvalidParams);
  EXPECT_EQ(empty.message, "Checked is empty — ask the user to check the sounds they want to work with in the app first");
}

}  // namespace
}  // namespace orvane::mcp_tools::testing
