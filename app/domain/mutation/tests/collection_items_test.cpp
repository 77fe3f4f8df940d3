/*
 * Checks adding members to a collection and reordering them, with the cap, the guards and a
 * failure part-way. The tests go through add_collection_items_checked and write_item_order, then
 * compare the stored rows by position, so both the membership and the exact places are covered.
 * Collection 10 starts empty in this fixture, and a test fills it as it needs.
 */
#include <gtest/gtest.h>

#include "domain_mutation/collection_items.h"
#include "mutation_fixture.h"

namespace orvane::domain::mutation {
namespace {

using infra::database::testing::core_exec;
using testing::MutationTest;

class CollectionItems : public MutationTest {
 protected:
  // The further sort keys only matter when two rows share a position; they keep the text the same
  // from run to run.
  std::string members() {
    return testing::core_rows(db(), "SELECT library_id || ':' || file_id || '@' || position FROM list_items "
                                    "WHERE list_id = 10 ORDER BY position, added_at, file_id");
  }
};

TEST_F(CollectionItems, TheCapIsReportedAndFillsInRequestOrder) {
  // Fills the collection with 19995 members at positions 1 to 19995, which leaves five places
  // below the cap of 20000.
  core_exec(db(), "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 19995) "
                  "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) "
                  "SELECT 10, 9, i, i, 0 FROM n");
  std::vector<ItemKey> keys;
  for (std::uint32_t f = 1; f <= 10; ++f) keys.emplace_back(1, 100 + f);
  // Placed first on purpose: if an existing member used up a place, only four new ones would fit.
  keys.insert(keys.begin(), ItemKey{9, 5});  // already a member
  auto added = add_collection_items_checked(db(), 10, keys, std::string("c10"));
  ASSERT_TRUE(added);
  EXPECT_EQ(added->added, 5u);
  EXPECT_EQ(added->total, 20000u);
  EXPECT_TRUE(added->limit_exceeded);
  // The new keys run from 1:101 to 1:110. The five that fit are 1:101 to 1:105, so asking for
  // 1:105 and 1:106 finds just the first.
  auto kept = read_item_positions(db(), 10, {{1, 105}, {1, 106}});
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->size(), 1u);
  // New members go after the highest position in steps of 1024, so the fifth one is at 19995 +
  // 5120 = 25115.
  EXPECT_EQ(kept->front().position, 19995 + 5 * 1024);
}

TEST_F(CollectionItems, GuardsRefuseBeforeAnythingIsWritten) {
  struct Case {
    std::string name;
    std::string setup;
    std::uint32_t list;
    std::optional<std::string> uuid;
    std::vector<ItemKey> keys;
    std::string error;
  };
  const Case cases[] = {
      {"replaced collection", "", 10, "other", {{1, 1}}, "コレクションの同一性が変わりました (削除→再作成の可能性)"},
      {"locked, even for members only", "UPDATE lists SET locked = 1 WHERE id = 10", 10, "c10", {}, "ロック中のコレクションは変更できません"},
      {"smart collection", "", 11, std::nullopt, {{1, 1}}, "スマートコレクションにはファイルを追加できません"},
      {"a scratch sound among others", "", 10, "c10", {{1, 1}, {0, 4}}, "スクラッチはコレクション / ピンの対象外です"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.setup.empty()) core_exec(db(), c.setup);
    // The scratch case also holds the valid key 1:1; the empty member list below shows that it was
    // not added on its own.
    auto r = add_collection_items_checked(db(), c.list, c.keys, c.uuid);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), c.error);
    EXPECT_EQ(members(), "");
    // Lifts the lock set by one case, which would otherwise be the reason the later cases are
    // refused.
    core_exec(db(), "UPDATE lists SET locked = 0");
  }
}

TEST_F(CollectionItems, OrderHashAndReorder) {
  EXPECT_EQ(item_order_hash({}), "cbf29ce484222325");
  // The same two keys in the other order give a different hash, which is what lets it detect a
  // reorder.
  EXPECT_EQ(item_order_hash({{1, 10}, {1, 11}}), "e5b3745c6ed10e38");
  EXPECT_EQ(item_order_hash({{1, 11}, {1, 10}}), "dc066030db6c9866");

  ASSERT_TRUE(add_collection_items_checked(db(), 10, {{1, 1}, {1, 2}, {2, 1}, {1, 1}}, std::nullopt));
  EXPECT_EQ(members(), "1:1@1024\n1:2@2048\n2:1@3072\n") << "a repeated key is added once";

  struct Case {
    std::vector<ItemKey> keys;
    std::string error;  // empty: success
  };
  const Case cases[] = {
      {{{2, 1}}, ""},
      {{{1, 2}, {1, 2}}, "並べ替えのキーが重複しています"},
      {{{7, 7}, {1, 2}, {1, 2}}, "コレクションの内容と一致しないため並べ替えを中止しました"},
  };
  for (const Case& c : cases) {
    // Keys may name only some members: {2:1} moves it to the front, and 1:1 and 1:2 follow in
    // their old order. In the last case a key that is no member is reported ahead of the repeat.
    auto r = write_item_order(db(), 10, std::string("c10"), std::nullopt, c.keys);
    EXPECT_EQ(r ? "" : r.error().display(), c.error);
  }
  EXPECT_EQ(members(), "2:1@1024\n1:1@2048\n1:2@3072\n") << "failed reorders changed nothing";
  // The hash describes the order before the successful reorder, so it no longer matches and the
  // call is refused.
  auto stale = write_item_order(db(), 10, std::nullopt, item_order_hash({{1, 1}, {1, 2}, {2, 1}}), {});
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().display(), "コレクションが変更されたため並べ替えを中止しました");
}

// A reorder whose writing fails part-way leaves the whole order as it was:
// the rows already moved go back with the failed one.
TEST_F(CollectionItems, AReorderFailingPartWayChangesNothing) {
  ASSERT_TRUE(add_collection_items_checked(db(), 10, {{1, 1}, {1, 2}, {2, 1}}, std::nullopt));
  const std::string before = members();
  ASSERT_EQ(before, "1:1@1024\n1:2@2048\n2:1@3072\n");
  // The last row written refuses its new position.
  core_exec(db(), "CREATE TRIGGER fail_last_row BEFORE UPDATE ON list_items WHEN OLD.library_id = 2 "
                  "BEGIN SELECT RAISE(ABORT, 'injected'); END;");
  // The first two members swap places while 2:1 stays third. The test relies on its row being
  // written all the same, since the trigger fires only on an update of that row.
  auto r = write_item_order(db(), 10, std::string("c10"), std::nullopt, {{1, 2}, {1, 1}, {2, 1}});
  ASSERT_FALSE(r);
  EXPECT_EQ(members(), before);
}

}  // namespace
}  // namespace orvane::domain::mutation
