/*
 * Checks how the collections and smart rules below a folder are merged into one set of index rows,
 * with a record of which of them hold each row. The fixture fills the tree,
 * collection_union_members walks it, and the results are read as collections, rows and origins.
 * The last test loads list items directly.
 */
#include "domain_collections/collection_union.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "domain_search_testing/fake_ports.h"
#include "union_fixture.h"

namespace orvane::domain::collections {
namespace {

using ::testing::ElementsAre;
using infra::database::testing::core_exec;
using testing::CollectionUnion;

TEST_F(CollectionUnion, SubfoldersComeFirstAndOriginsNameEveryHolder) {
  folder(1, "top", "NULL", 0, "Top");
  folder(2, "sub", "1", 5, "Sub");
  collection(1, 1, 0, "Own", {2, 9});      // file 9 is not in the index
  collection(2, 2, 0, "InSub", {1});
  collection(3, 1, 1, "Later", {2});
  smart(4, 2, 1, "Rule", R"({"version":2,"query":"b"})");

  auto d = deps();
  auto u = collection_union_members(d, "top");
  ASSERT_TRUE(u) << u.error();
  std::vector<std::string> names;
  for (const auto& c : u->collections) names.push_back(c.name);
  // Sub has sort order 5 and Own has 0, yet the subfolder's lists lead.
  EXPECT_THAT(names, ElementsAre("InSub", "Rule", "Own", "Later"));
  // The first argument of bitmapOf is the number of values, so this is rows 0 and 1.
  EXPECT_EQ(u->rows, (RowSet::bitmapOf(2, 0, 1)));
  // File 2 (row 1): in Own (2) and Later (3) and matched by Rule (1).
  EXPECT_EQ(u->origins.at(1), (UnionOrigin{{3, 2}, 1, 3}));
  EXPECT_EQ(u->origins.at(0), (UnionOrigin{{}, 0, 1}));
  EXPECT_EQ(u->broken_smart, 0u);
  EXPECT_FALSE(u->volatile_);
}

TEST_F(CollectionUnion, BrokenAndStaleRulesAreCountedNotFatal) {
  folder(1, "top", "NULL", 0, "Top");
  smart(1, 1, 0, "Broken", "{not json");
  smart(2, 1, 1, "GoneTag", R"({"version":2,"query":"","tagIds":[99]})");
  smart(3, 1, 2, "Aging", R"({"version":2,"query":"c","note":"relativeDays"})");
  auto d = deps();
  auto u = collection_union_members(d, "top");
  ASSERT_TRUE(u) << u.error();
  EXPECT_EQ(u->broken_smart, 2u);
  // Unresolved rules keep their place in the list but add no rows.
  EXPECT_FALSE(u->collections[0].resolved);
  EXPECT_FALSE(u->collections[1].resolved);
  EXPECT_TRUE(u->collections[2].resolved);
  EXPECT_EQ(u->rows, (RowSet::bitmapOf(1, 2)));
  EXPECT_TRUE(u->volatile_);

  // An unknown folder gives an empty union, not an error.
  auto none = collection_union_members(d, "no-such-folder");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->collections.empty());
  EXPECT_TRUE(none->rows.isEmpty());
}

TEST_F(CollectionUnion, ACycleInTheFolderTreeIsCutAndRepeatsDropped) {
  folder(1, "a", "NULL", 0, "A");
  folder(2, "b", "1", 0, "B");
  // A and B are now each other's parent, so a walk that did not remember visited folders would
  // never end.
  core_exec(db(), "PRAGMA foreign_keys = OFF; UPDATE list_folders SET parent_folder_id = 2 WHERE id = 1;");
  collection(1, 2, 0, "InB", {3});
  auto d = deps();
  auto u = collection_union_members(d, "a");
  ASSERT_TRUE(u) << u.error();
  ASSERT_EQ(u->collections.size(), 1u);
  EXPECT_EQ(u->rows, (RowSet::bitmapOf(1, 2)));
}

TEST_F(CollectionUnion, ItemsOfManyListsAreReadInChunks) {
  folder(1, "f", "NULL", 0, "F");
  std::vector<std::uint32_t> ids;
  for (int id = 1; id <= 6000; ++id) ids.push_back(static_cast<std::uint32_t>(id));
  // Only an id near the end of the 6000 has items, so later chunks must be read too. Lists without
  // items get no entry.
  collection(5999, 1, 0, "Late", {4, 4294967297LL});  // a file id of 2^32 + 1 is read whole
  auto items = load_list_items_by_ids(db(), ids);
  ASSERT_TRUE(items) << items.error();
  ASSERT_EQ(items->size(), 1u);
  EXPECT_THAT(items->at(5999), ElementsAre(MemberKey{1, 4}, MemberKey{1, 4294967297LL}));
}

}  // namespace
}  // namespace orvane::domain::collections
