// Members, order and pins through the dispatcher.
#include "collection_harness.h"
#include "member_commands.h"

namespace orvane::commands::collections::testing {
namespace {

// Changes the members of one collection, or of pins, through the commands, then compares the
// stored rows as well as the replies. Members are kept in order by a position that grows in steps
// of 1024, and order() reads these rows back as text. The fingerprint of that order links reading
// to writing: collection_list hands it out, and set_collection_item_order refuses to write when it
// no longer fits. The constructor creates collection C, which already sends one data-changed
// event.
class Members : public CollectionCommandsTest {
 protected:
  Members() {
    auto r = call("create_collection", {{"name", "C"}});
    list = r.value.get<std::uint32_t>();
  }
  // Member keys "lib:file" in stored order, with positions.
  std::vector<std::string> order() {
    std::vector<std::string> out;
    infra::database::db::with_core(*db, [&](infra::database::Connection& c) {
      // No join with a catalogue, so members whose files do not exist are shown too; most tests
      // here add no files at all. The second member of a new list reads as "1:2@2048".
      auto st = c.prepare("SELECT library_id || ':' || file_id || '@' || position FROM list_items WHERE list_id = " +
                          std::to_string(list) + " ORDER BY position, added_at, file_id");
      while (st && st->step().value_or(false)) out.push_back(st->get_text(0).value_or("?"));
    });
    return out;
  }
  // Keys in library 1, in the short form [library, file]. Repeats are kept, which the tests for
  // duplicates rely on.
  Json keys(std::initializer_list<int> files) {
    Json out = Json::array();
    for (int f : files) out.push_back({1, f});
    return out;
  }
  std::uint32_t list = 0;
};

TEST_F(Members, AddingStopsAtTheLimitAndSkipsMembers) {
  // 19998 members through SQL: the command sees a nearly full list.
  core("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 19998) "
       "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) SELECT " +
       std::to_string(list) + ", 2, i, i * 1024, 0 FROM n");
  // Two places are left. 1:1 and 1:2 take them, the repeated 1:2 is skipped, and 1:3 finds the
  // list full, which sets limitExceeded.
  auto r = call("add_collection_items", {{"listId", list}, {"keys", keys({1, 2, 2, 3, 4, 5})}});
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(r.value, (Json{{"added", 2}, {"total", 20000}, {"limitExceeded", true}}));
  // 1:1 is a member already and needs no place, so a full list does not report the limit here.
  auto again = call("add_collection_items", {{"listId", list}, {"keys", keys({1})}});
  EXPECT_EQ(again.value, (Json{{"added", 0}, {"total", 20000}, {"limitExceeded", false}}));
  // New members go after the last stored position, 19998 * 1024, in steps of 1024: 1:1 at + 1024
  // and 1:2 at + 2048.
  EXPECT_EQ(order().back(), "1:2@" + std::to_string(19998 * 1024 + 2048));
  EXPECT_EQ(host->payloads("data-changed").size(), 3u);  // the create and both adds
}

TEST_F(Members, FileIdsBeyond32BitsAreAddedAndRemovedWhole) {
  // 4294967297 is 2^32 + 1: cut to 32 bits it would be file 1.
  auto r = call("add_collection_items", {{"listId", list}, {"keys", {{1, 1}, {{"libraryId", 1}, {"fileId", 4294967297LL}}}}});
  ASSERT_TRUE(r.ok) << r.value.dump();
  // With the id cut to 32 bits the second key would equal the first and be skipped as a duplicate,
  // giving 1. The two keys also cover both accepted forms, the pair and the object.
  EXPECT_EQ(r.value["added"], 2);
  EXPECT_EQ(order(), (std::vector<std::string>{"1:1@1024", "1:4294967297@2048"}));
  // A cut id would remove 1:1 here and leave the large one, so the order is read again below.
  EXPECT_EQ(call("remove_collection_items", {{"listId", list}, {"keys", {{1, 4294967297LL}}}}).value, 1);
  EXPECT_EQ(order(), (std::vector<std::string>{"1:1@1024"}));
  auto negative = call("add_collection_items", {{"listId", list}, {"keys", {{1, -1}}}});
  ASSERT_FALSE(negative.ok);
  EXPECT_EQ(negative.value, "invalid args `keys` for command `add_collection_items`: invalid value, expected a non-negative i64");
}

TEST_F(Members, LockedAndSmartListsAndScratchKeysAreRefused) {
  ASSERT_TRUE(call("add_collection_items", {{"listId", list}, {"keys", keys({1, 2})}}).ok);
  ASSERT_TRUE(call("create_smart_collection", {{"name", "S"}, {"queryJson", R"({"version":2,"query":"rain"})"}}).ok);
  struct Case { const char* name; const char* command; Json args; std::string error; };
  // Library 0 marks a scratch key, which is refused even for an ordinary collection. The smart
  // list's id is looked up by name because the create call above does not keep it.
  const Case cases[] = {
      {"scratch", "add_collection_items", {{"listId", list}, {"keys", {{0, 1}}}}, "スクラッチはこの操作の対象外です"},
      {"smart", "add_collection_items", {{"listId", core_int("SELECT id FROM lists WHERE name = 'S'")}, {"keys", keys({1})}},
       "スマートコレクションにはファイルを追加できません"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = call(c.command, c.args);
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.value, c.error);
  }
  ASSERT_TRUE(call("set_collection_locked", {{"listId", list}, {"locked", true}}).ok);
  // 1:2 is a member already, so the add would change nothing, yet the lock refuses it all the
  // same.
  for (const char* command : {"add_collection_items", "remove_collection_items"}) {
    SCOPED_TRACE(command);
    auto r = call(command, {{"listId", list}, {"keys", keys({2})}});
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.value, "ロック中のコレクションは変更できません");
  }
  ASSERT_TRUE(call("set_collection_locked", {{"listId", list}, {"locked", false}}).ok);
  auto removed = call("remove_collection_items", {{"listId", list}, {"keys", keys({2, 9})}});
  // 1:9 was never a member and is passed over without an error. The 1 also shows that the refused
  // removal above left 1:2 in place.
  EXPECT_EQ(removed.value, 1);
}

TEST_F(Members, ReorderingMovesABlockBeforeAMember) {
  struct Case { const char* name; std::vector<int> moved; std::optional<int> before; std::vector<int> want; };
  // The block keeps its stored order, not the order sent: 4, 2 moves as 2, 4. When the member to
  // insert before is itself being moved it gives no place, so the block goes to the end, as it
  // does with no before at all.
  const Case cases[] = {
      {"two before the first", {4, 2}, 1, {2, 4, 1, 3, 5}},
      {"one before the last", {2}, 5, {1, 3, 4, 2, 5}},
      {"before itself: to the end", {2}, 2, {1, 3, 4, 5, 2}},
      {"no before: to the end", {2}, std::nullopt, {1, 3, 4, 5, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case from 1 to 5 again; otherwise the order left by the case before would carry
    // over.
    core("DELETE FROM list_items");
    ASSERT_TRUE(call("add_collection_items", {{"listId", list}, {"keys", keys({1, 2, 3, 4, 5})}}).ok);
    Json moved = Json::array();
    for (int f : c.moved) moved.push_back({1, f});
    Json args = {{"listId", list}, {"moved", moved}};
    if (c.before) args["before"] = {{"libraryId", 1}, {"fileId", *c.before}};
    ASSERT_TRUE(call("reorder_collection_items", args).ok);
    std::vector<std::string> want;
    // The whole list is renumbered from 1024, not just the moved block. In the first case 1:2 is
    // expected at 1024 and 1:4 at 2048.
    for (std::size_t i = 0; i < c.want.size(); ++i) want.push_back("1:" + std::to_string(c.want[i]) + "@" + std::to_string(1024 * (i + 1)));
    EXPECT_EQ(order(), want);
  }
}

TEST_F(Members, CommittingAnOrderChecksIdentityAndFingerprint) {
  ASSERT_TRUE(call("add_collection_items", {{"listId", list}, {"keys", keys({1, 2, 3})}}).ok);
  EXPECT_EQ(order_fingerprint({}), "cbf29ce484222325");
  const std::string hash = order_fingerprint({{1, 1}, {1, 2}, {1, 3}});
  // The same fingerprint in capitals. It is compared as exact text, so this counts as a stale
  // order.
  std::string upper = hash;
  // std::toupper is undefined for negative values, and char may be signed, hence the cast before
  // the call.
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  struct Case { const char* name; Json args; std::string error; };
  // expectedOrderHash and expectedUuid are optional: the last two cases send neither and are
  // refused for their keys alone.
  const Case refusals[] = {
      {"stale order", {{"listId", list}, {"expectedOrderHash", upper}, {"keys", keys({3})}},
       "コレクションが変更されたため並べ替えを中止しました"},
      {"other uuid", {{"listId", list}, {"expectedUuid", "nope"}, {"keys", keys({3})}},
       "コレクションの同一性が変わりました (削除→再作成の可能性)"},
      {"not a member", {{"listId", list}, {"keys", keys({9})}}, "コレクションの内容と一致しないため並べ替えを中止しました"},
      {"twice", {{"listId", list}, {"keys", keys({3, 3})}}, "並べ替えのキーが重複しています"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    auto r = call("set_collection_item_order", c.args);
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.value, c.error);
  }
  // The hash was computed before the refusals and is still accepted, so none of them changed the
  // order. The keys sent go first and the members not named follow in their old order: 3, then 1,
  // 2. The reply counts the whole list, 3, not the one key sent.
  auto r = call("set_collection_item_order", {{"listId", list}, {"expectedOrderHash", hash}, {"keys", keys({3})}});
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(r.value, 3);
  EXPECT_EQ(order(), (std::vector<std::string>{"1:3@1024", "1:1@2048", "1:2@3072"}));
}

// The list shows only members whose files it can read; the fingerprint it
// hands out is still the one of the whole stored order, so an order built
// from the shown rows is accepted and the unreadable member keeps its place
// at the end instead of the change being refused for ever.
TEST_F(Members, TheListedFingerprintCoversMembersWhoseFilesAreGone) {
  add_library(1);
  add_file(1, 1, "a.wav");
  add_file(1, 2, "b.wav");
  // Library 9 is not added, so 9:5 is a member whose file cannot be read. It is put between the
  // other two so that leaving it out changes the fingerprint.
  ASSERT_TRUE(call("add_collection_items", {{"listId", list}, {"keys", {{1, 1}, {9, 5}, {1, 2}}}}).ok);
  auto listed = call("collection_list", {{"listId", list}});
  ASSERT_TRUE(listed.ok) << listed.value.dump();
  ASSERT_EQ(listed.value["files"].size(), 2u);
  EXPECT_EQ(listed.value["orderHash"], order_fingerprint({{1, 1}, {9, 5}, {1, 2}}));
  // A fingerprint made from the two shown rows would not match the stored order, and the
  // reordering below would be refused as stale.
  EXPECT_NE(listed.value["orderHash"], order_fingerprint({{1, 1}, {1, 2}}));
  auto r = call("set_collection_item_order",
                {{"listId", list}, {"expectedOrderHash", listed.value["orderHash"]}, {"keys", keys({2, 1})}});
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(order(), (std::vector<std::string>{"1:2@1024", "1:1@2048", "9:5@3072"}));
  auto again = call("collection_list", {{"listId", list}});
  EXPECT_EQ(again.value["orderHash"], order_fingerprint({{1, 2}, {1, 1}, {9, 5}}));
  const auto empty = call("create_collection", {{"name", "Empty"}}).value;
  EXPECT_EQ(call("collection_list", {{"listId", empty}}).value, (Json{{"files", Json::array()}, {"orderHash", "cbf29ce484222325"}}));
}

TEST_F(Members, PinsKeepFirstPlacesAndAreNeverAnnounced) {
  // Drops the event sent when the constructor created C, so that the last check sees just what the
  // pin commands send.
  host->clear();
  auto pin = call("create_pin_with_items", {{"name", "P"}, {"keys", keys({5, 6, 5, 7})}});
  ASSERT_TRUE(pin.ok) << pin.value.dump();
  auto second = call("create_pin_with_items", {{"name", "Q"}, {"keys", Json::array()}});
  auto pins = call("list_pins", Json::object());
  // C is not in the reply, because a collection is no pin. The repeated 5 is stored once, so P has
  // three items.
  EXPECT_EQ(pins.value, (Json{{{"id", pin.value}, {"name", "P"}, {"itemCount", 3}},
                              {{"id", second.value}, {"name", "Q"}, {"itemCount", 0}}}));
  // 7 was fourth in the keys sent and keeps that place, 4 * 1024. The skipped repeat leaves a gap
  // at 3072.
  EXPECT_EQ(core_int("SELECT position FROM list_items WHERE file_id = 7"), 4096);
  // The kind is checked even when there are no keys to order.
  auto set_order = call("set_collection_item_order", {{"listId", pin.value}, {"keys", Json::array()}});
  ASSERT_FALSE(set_order.ok);
  EXPECT_EQ(set_order.value, "コレクションではありません (kind=pin)");
  EXPECT_TRUE(call("close_pin", {{"listId", list}}).ok);  // a collection: nothing deleted
  ASSERT_TRUE(call("close_pin", {{"listId", pin.value}}).ok);
  EXPECT_EQ(call("list_pins", Json::object()).value.size(), 1u);
  EXPECT_EQ(core_int("SELECT COUNT(*) FROM lists WHERE name = 'C'"), 1);
  EXPECT_TRUE(host->payloads("data-changed").empty());
}

}  // namespace
}  // namespace orvane::commands::collections::testing
