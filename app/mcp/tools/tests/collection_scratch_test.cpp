// The Scratch tab through the collection tools, over a real scratch store:
// its own order rewritten (and the undo step emptied, since the journal does
// not cover it), narrowed by its files' own metadata into a handle that can
// never enter a collection, and counted by the statistics.
#include "collection_system.h"
#include "collection_tools_fixture.h"
#include "domain_change_events/scratch_changed.h"
#include "domain_scratch/scratch_store.h"
#include "domain_change_events_testing/recording_host.h"
#include "tree_support_organize_host.h"

namespace orvane::mcp_tools::testing {
namespace {

// Gives each test an open scratch store with five items, and reduces their order to a string of
// first letters such as "ABCDE" that can be compared at a glance.
class CollectionScratchTest : public CollectionToolsTest {
 protected:
  // The expected counts in the tests rest on these rows: B has its extension in capitals, C is a
  // float file without a duration, and E has an unknown extension and no sample rate, bit depth or
  // channels.
  void SetUp() override {
    open_scratch();
    // A B C D E in the # column.
    exec("INSERT INTO items (file_name, added_at, sort_order, size_bytes, modified_at, sample_rate, bit_depth, "
         "is_float, channels, duration_ms) VALUES "
         "('A.wav', 0, 1, 1, 0, 48000, 24, 0, 2, 1000), ('B.WAV', 0, 2, 1, 0, 44100, 16, 0, 1, 500), "
         "('C.flac', 0, 3, 1, 0, 48000, 32, 1, 2, NULL), ('D.wav', 0, 4, 1, 0, 48000, 24, 0, 2, 3000), "
         "('E.xyz', 0, 5, 1, 0, NULL, NULL, 0, NULL, 70000)");
  }
  void exec(const std::string& sql) { exec_scratch(sql); }
  // Reads through the store's own listing, not by SQL, so the string shows the order that the
  // store reports. File names must begin with different letters to be told apart.
  std::string names() {
    std::string out;
    auto items = domain::scratch::list_scratch_items(*store);
    EXPECT_TRUE(items);
    for (const auto& i : *items) out += i.file_name.substr(0, 1);
    return out;
  }
};

TEST_F(CollectionScratchTest, AReorderFollowsTheGivenOrderAndEmptiesTheUndoStep) {
  own_folder("Before");
  // Placing position 2 before position 3 puts B where it already is, so the call succeeds and the
  // order stays.
  Answer same = call("orvane_collection_reorder",
                     Json{{"system_collection", "scratch"}, {"from_positions", {2}}, {"before_position", 3}});
  ASSERT_TRUE(same.ok) << same.message;
  EXPECT_EQ(names(), "ABCDE");
  // Positions refer to the order before the move, and the moved items keep the order in which they
  // were given: 4 and 2 are D and B, so placing them before A gives D, B, A, C, E. The tab's name
  // is trimmed and its letter case ignored.
  Answer moved = call("orvane_collection_reorder",
                      Json{{"system_collection", " SCRATCH "}, {"from_positions", {4, 2}}, {"before_position", 1}});
  ASSERT_TRUE(moved.ok) << moved.message;
  EXPECT_EQ(moved.reply.dump(), "{\"reordered\":2}");
  EXPECT_EQ(names(), "DBACE");
  // The folder made before can no longer be undone over the new order.
  Answer undone = call("orvane_undo", "{}");
  EXPECT_FALSE(undone.ok);
  EXPECT_EQ(count("SELECT COUNT(*) FROM list_folders"), 1);
  // The tab has five items, so 6 is the first position out of range.
  Answer past = call("orvane_collection_reorder", Json{{"system_collection", "scratch"}, {"from_positions", {6}}});
  EXPECT_EQ(past.message, "position out of range (positions are 1-based display order)");
}

// The assistant's changes announce the tab through the window's own sender:
// the count the store holds, or nothing when it cannot be read.
TEST_F(CollectionScratchTest, TheTabsNoticeNeverSaysZeroForACountItCouldNotRead) {
  // The window shares the fixture's registry, so the notice counts the five items of this store,
  // and the host records what is sent under each event name.
  auto host = std::make_shared<domain::change_events::testing::RecordingHost>();
  const shell::AppHandle window{registry, host};
  domain::change_events::notify_scratch_changed(window);
  ASSERT_EQ(host->payloads("scratch-changed").size(), 1u);
  EXPECT_EQ(host->payloads("scratch-changed")[0].dump(), R"({"count":5})");
  EXPECT_EQ(host->payloads("similarity-index-progress").size(), 1u) << "the red lamp follows too";

  // Without this the payload of the first notice would still be there and the last check would
  // fail.
  host->clear();
  // A closed store makes the count fail, which differs from a count of zero: a payload of 0 would
  // present the tab as emptied.
  store->close();
  domain::change_events::notify_scratch_changed(window);
  EXPECT_TRUE(host->payloads("scratch-changed").empty());
}

TEST_F(CollectionScratchTest, NarrowingUsesTheFilesOwnMetadataAndTheHandleStaysOutOfCollections) {
  struct Case {
    Json conditions;
    int total;
  };
  // WAV matches A, B and D. An unknown format is no error and finds nothing, not even E. Only C is
  // 32-bit float at 48000. Both duration bounds are inclusive, so A at 1 s and D at 3 s match,
  // while C has no duration and drops out. In the last case the blank query and the scope narrow
  // nothing, leaving B as the only mono file.
  const Case cases[] = {
      {Json{{"formats", {"WAV "}}}, 3},
      {Json{{"formats", {"xyz"}}}, 0},
      {Json{{"bit_depths", {"32f"}}, {"sample_rates", {48000}}}, 1},
      {Json{{"channels", {2}}, {"min_duration_sec", 1}, {"max_duration_sec", 3}}, 2},
      {Json{{"queries", {""}}, {"library_scope", "ALL"}, {"channels", {1}}}, 1},
  };
  for (const auto& c : cases) {
    Json args = c.conditions;
    args["system_collection"] = "scratch";
    Answer a = call("orvane_collection_filter", args);
    ASSERT_TRUE(a.ok) << args.dump() << " → " << a.message;
    EXPECT_EQ(a.reply["total_count"], c.total) << args.dump();
    // The summary keeps its three keys for Scratch results, but their lists stay empty whatever
    // was matched.
    EXPECT_EQ(a.reply["summary"].dump(),
              R"({"duration_histogram":[],"rating_distribution":[],"top_ucs_categories":[]})")
        << args.dump();
  }
  Answer wavs = call("orvane_collection_filter", Json{{"system_collection", "scratch"}, {"formats", {"wav"}}});
  ASSERT_TRUE(wavs.ok) << wavs.message;
  std::uint32_t id = own_collection("Kicks", 2);
  // The handle itself is good and holds three sounds; it is refused for where they come from, and
  // the collection keeps its two members.
  Answer added = call("orvane_collection_add_items",
                      Json{{"collection_id", id}, {"result_handle", wavs.reply["result_handle"]}});
  EXPECT_EQ(added.code, mcp::kInvalidParams);
  EXPECT_EQ(added.message.rfind("this result handle contains sounds from the Scratch tab", 0), 0u) << added.message;
  EXPECT_EQ(members(id).size(), 2u);
}

TEST_F(CollectionScratchTest, TheStatisticsCountTheTabWithoutRatingsOrTags) {
  Answer a = call("orvane_collection_stats", Json{{"system_collection", "scratch"}});
  ASSERT_TRUE(a.ok) << a.message;
  const Json& e = a.reply["collections"][0];
  EXPECT_EQ(e["system_collection"], "scratch");
  EXPECT_EQ(e["total_files"], 5);
  EXPECT_EQ(e["unresolved"], 0);
  // The counts add up to 4 of 5 files because E has no known format. B's capital extension is
  // counted under wav.
  EXPECT_EQ(e["format"].dump(), R"([{"value":"wav","count":3},{"value":"flac","count":1}])");
  // C is listed as 32f because of its float flag, and E has no bit depth to count.
  EXPECT_EQ(e["bit_depths"].dump(),
            R"([{"value":"24","count":2},{"value":"16","count":1},{"value":"32f","count":1}])");
  // A at 1 s and D at 3 s are medium, B at 0.5 s is short and E at 70 s is very long. C has no
  // duration and is left out.
  EXPECT_EQ(e["length"].dump(),
            R"([{"value":"medium","count":2},{"value":"short","count":1},{"value":"very_long","count":1}])");
  // The loop list is present but empty, whereas the keys for ratings and tags are missing
  // altogether.
  EXPECT_EQ(e["has_loop"], Json::array());
  EXPECT_FALSE(e.contains("rating"));
  EXPECT_FALSE(e.contains("ucs_tags"));
}

TEST_F(CollectionScratchTest, TheItemRecordsComeInTheTabsOrderWithTiesByIdAndNeverEmpty) {
  // B and D now share the highest value, so they follow A, C and E, and only their ids decide
  // between them.
  exec("UPDATE items SET sort_order = 7 WHERE file_name IN ('D.wav', 'B.WAV')");  // B (id 2) before D (id 4)
  auto items = read_system_collection_items(app);
  ASSERT_TRUE(items) << items.error().message;
  std::string order;
  for (const auto& i : *items) order += i.file_name.substr(0, 1);
  EXPECT_EQ(order, "ACEBD");

  // Callers get an error for an emptied tab, not an empty list, and it carries a message for the
  // user but no data.
  exec("DELETE FROM items");
  auto empty = read_system_collection_items(app);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().code, mcp::kInvalidParams);
  EXPECT_EQ(empty.error().message,
            "the Scratch tab is empty — ask the user to drop the sounds they want to work with into it first");
  EXPECT_FALSE(empty.error().data);
}

// Without a scratch store in this run, only the Scratch tab is refused.
TEST_F(CollectionToolsTest, WithoutTheScratchTabCheckedAndPlayHistoryStillAnswer) {
  auto items = read_system_collection_items(app);
  ASSERT_FALSE(items);
  EXPECT_EQ(items.error().code, mcp::kInvalidParams);
  EXPECT_EQ(items.error().message,
            "the Scratch tab is unavailable in this app session, so it cannot be addressed right now");
  // The two tables name different files, so an answer read from the wrong one would not match.
  core("INSERT INTO check_entries (library_id, file_id, added_at) VALUES (1, 2, 10)");
  core("INSERT INTO history_entries (library_id, file_id, played_at) VALUES (2, 3, 1)");
  auto checked = resolve_system_collection(app, *db, SystemCollection::Check);
  ASSERT_TRUE(checked) << checked.error().message;
  EXPECT_EQ(*checked, (std::vector<domain::mutation::ItemKey>{{1, 2}}));
  auto history = resolve_system_collection(app, *db, SystemCollection::History);
  ASSERT_TRUE(history) << history.error().message;
  EXPECT_EQ(*history, (std::vector<domain::mutation::ItemKey>{{2, 3}}));
}

}  // namespace
}  // namespace orvane::mcp_tools::testing
