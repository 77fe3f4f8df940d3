// Colouring, sorting, moving and clearing tags through the dispatcher.
#include "commands_tags_testing/command_harness.h"

namespace orvane::commands::tags::testing {
namespace {

// These tests call the tag commands by name through the dispatcher, then check three places: the
// reply, the rows in the databases and the in-memory index the window's tree is tied to. The
// fixture builds one library and a Root tag whose children are stored out of sorted order, and
// indexes them last, since rows added after that are unknown to the index. Successful changes are
// counted through the "data-changed" events on the host, so a refused call must leave that count
// as it was.
class TagOrderCommands : public TagCommandsTest {
 protected:
  TagOrderCommands() {
    add_library(1);
    add_file(1, 10, "a.wav");
    add_tag(1, "Root");
    add_tag(2, "Take 10", "1", 0);
    add_tag(3, "take 2", "1", 1);
    add_tag(4, "Take 1", "1", 2);
    add_tag(9, "B", "1", 3);
    add_tag(5, "b", "1", 4);
    add_tag(6, "rain");
    add_tag(7, "Rain", "1", 5);
    link(1, 10, 7);
    index_catalogue();
  }
  // Reads the child order from the index, not from the catalogue, so a sort that only wrote rows
  // would show up here. The read access and the lock are held until the names are copied out.
  std::vector<std::string> index_children(std::uint32_t parent) {
    auto access = index->read();
    auto tags = access->parts().tag_index.lock();
    std::vector<std::string> out;
    for (auto id : (*tags)->node(parent)->children) out.push_back((*tags)->node(id)->name);
    return out;
  }
};

TEST_F(TagOrderCommands, ColoursAreCheckedExactlyAndStoredAsGiven) {
  // One near miss for each part of the rule: five digits, no leading #, a trailing space, keywords
  // in the wrong case, and empty text.
  for (const char* bad : {"#A1B2C", "A1B2C3", "#A1B2C3 ", "Transparent", "inherit", ""}) {
    SCOPED_TRACE(bad);
    auto r = call("set_tag_color", {{"id", 2}, {"color", bad}});
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.value, std::string("不正なカラー値です (許可: 継承 / transparent / #RRGGBB): ") + bad);
  }
  EXPECT_TRUE(host->payloads("data-changed").empty());
  ASSERT_TRUE(call("set_tag_color", {{"id", 2}, {"color", "#A1b2C3"}}).ok);
  auto tree = call("get_tag_tree", Json::object()).value;
  EXPECT_EQ(tree[0]["children"][0]["color"], "#A1b2C3");
  // Null is a valid value and counts as a change, so it makes the second event after the one for
  // #A1b2C3.
  EXPECT_TRUE(call("set_tag_color", {{"id", 2}, {"color", nullptr}}).ok);
  // The colour is left out as well, yet the error is about the id: a missing colour is no argument
  // error.
  auto missing = call("set_tag_color", {{"id", 4242}});
  ASSERT_FALSE(missing.ok);
  EXPECT_EQ(missing.value, "no tag has the id 4242: it no longer exists, or never did");
  EXPECT_EQ(host->payloads("data-changed").size(), 2u);
}

TEST_F(TagOrderCommands, AColourTheIndexCannotFollowIsNotKept) {
  {
    // The inner scope drops the guards before the command runs, as the command needs the same
    // lock.
    auto access = index->read();
    auto tags = access->parts().tag_index.lock();
    ASSERT_TRUE(tags);
    tags->poison_for_tests();
  }
  auto refused = call("set_tag_color", {{"id", 2}, {"color", "#A1b2C3"}});
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "internal lock poisoned: poisoned lock: another task failed inside");
  EXPECT_EQ(core_int("SELECT COUNT(*) FROM tags WHERE color IS NOT NULL"), 0) << "the catalogue keeps the old colour";
  EXPECT_TRUE(host->payloads("data-changed").empty());
}

TEST_F(TagOrderCommands, SortingUsesNaturalOrderIgnoringCaseThenId) {
  ASSERT_TRUE(call("sort_tag_children", {{"parentId", 1}}).ok);
  // Digits compare as numbers, so "take 2" comes before "Take 10". "b" and "B" tie when case is
  // ignored, and id 5 goes before id 9 although "B" was stored first.
  EXPECT_EQ(index_children(1), (std::vector<std::string>{"b", "B", "Rain", "Take 1", "take 2", "Take 10"}));
  // Positions are rewritten from 0, so the last of six children gets 5.
  EXPECT_EQ(core_int("SELECT sort_order FROM tags WHERE id = 2"), 5);
  // A parent without children still succeeds and announces.
  ASSERT_TRUE(call("sort_tag_children", {{"parentId", 6}}).ok);
  EXPECT_EQ(host->payloads("data-changed").size(), 2u);
  // A parent no tag has is named, and nothing is announced.
  EXPECT_EQ(call("sort_tag_children", {{"parentId", 99}}).value, "no tag has the id 99: it no longer exists, or never did");
  EXPECT_EQ(host->payloads("data-changed").size(), 2u);
}

TEST_F(TagOrderCommands, MovingRefusesCyclesAndRenamesOnAClash) {
  struct Case { const char* name; Json args; std::string error; };
  const Case refusals[] = {
      {"into itself", {{"id", 1}, {"newParentId", 1}, {"newIndex", 0}}, "循環: タグを自分自身へは移動できません"},
      {"into its subtree", {{"id", 1}, {"newParentId", 2}, {"newIndex", 0}}, "循環: タグを自分の子孫へは移動できません"},
      {"missing", {{"id", 77}, {"newIndex", 0}}, "no tag has the id 77: it no longer exists, or never did"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    auto r = call("move_tag", c.args);
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.value, c.error);
  }
  EXPECT_TRUE(host->payloads("data-changed").empty());
  // A null parent means the top level, and an index far past the end lands last. "rain" is already
  // there and clashes ignoring case, hence "Rain (1)".
  auto moved = call("move_tag", {{"id", 7}, {"newParentId", nullptr}, {"newIndex", 1000000}});
  ASSERT_TRUE(moved.ok) << moved.value.dump();
  EXPECT_EQ(moved.value, "Rain (1)");
  auto tree = call("get_tag_tree", Json::object()).value;
  ASSERT_EQ(tree.size(), 3u);
  EXPECT_EQ(tree[2]["name"], "Rain (1)");
  EXPECT_EQ(tree[2]["fileCount"], 1);  // its links came along
}

TEST_F(TagOrderCommands, ClearingAllTagsEmptiesBothDatabasesAndTheIndex) {
  ASSERT_TRUE(call("clear_all_tags", Json::object()).ok);
  EXPECT_EQ(core_int("SELECT COUNT(*) FROM tags"), 0);
  EXPECT_TRUE(tags_of(1, 10).empty());
  EXPECT_EQ(call("get_tag_tree", Json::object()).value, Json::array());
  EXPECT_EQ(host->payloads("data-changed").size(), 1u);
}

TEST_F(TagOrderCommands, ClearingAllTagsStoppedPartWayLeavesTheIndexAgreeingWithTheCatalogue) {
  add_library(2);
  add_file(2, 20, "b.wav");
  link(2, 20, 2);
  // The fixture indexed before library 2 existed, so the index is rebuilt to know its file and
  // link.
  domain::search::testing::DbIndexFeeder feeder(*db);
  ASSERT_TRUE(search_index::rebuild_all(feeder, *index));
  // The trigger aborts link deletion in library 2 only, so library 1 is already cleared when the
  // command stops.
  lib(2, "CREATE TRIGGER lib.fail_clear BEFORE DELETE ON file_tags BEGIN SELECT RAISE(ABORT, 'injected'); END;");

  auto stopped = call("clear_all_tags", Json::object());
  ASSERT_FALSE(stopped.ok);
  EXPECT_NE(stopped.value.get<std::string>().find("injected"), std::string::npos) << stopped.value.dump();
  EXPECT_TRUE(tags_of(1, 10).empty()) << "the library before the failing one is cleared";
  EXPECT_TRUE(index_tags_of(1, 10).empty()) << "and the index no longer finds its sound by the tag";
  EXPECT_EQ(tags_of(2, 20), (std::vector<std::int64_t>{2}));
  EXPECT_EQ(index_tags_of(2, 20), (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(core_int("SELECT COUNT(*) FROM tags"), 8) << "the tree stays until every link is gone";
  EXPECT_EQ(host->payloads("data-changed").size(), 1u) << "the window learns that links it shows are gone";

  lib(2, "DROP TRIGGER lib.fail_clear");
  ASSERT_TRUE(call("clear_all_tags", Json::object()).ok) << "a second call finishes the work";
  EXPECT_TRUE(tags_of(2, 20).empty());
  EXPECT_TRUE(index_tags_of(2, 20).empty());
  EXPECT_EQ(core_int("SELECT COUNT(*) FROM tags"), 0);
}

}  // namespace
}  // namespace orvane::commands::tags::testing
