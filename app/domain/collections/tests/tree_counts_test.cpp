#include "domain_collections/tree_counts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "union_fixture.h"

namespace orvane::domain::collections {
namespace {

using ::testing::ElementsAre;
using infra::database::testing::core_exec;
using TreeCountsTest = testing::CollectionUnion;

TEST_F(TreeCountsTest, CountsEveryNodeInOnePass) {
  folder(1, "top", "NULL", 0, "Top");
  folder(2, "sub", "1", 0, "Sub");
  folder(3, "aging", "NULL", 1, "Aging");
  collection(1, 1, 0, "Own", {1, 2});
  collection(2, 2, 0, "InSub", {2, 9});   // file 2 again, file 9 not indexed
  collection(3, 2, 1, "Outside", {7});    // nothing of it is indexed
  smart(4, 2, 2, "Broken", "{");
  smart(5, 3, 0, "Recent", R"({"version":2,"query":"e","note":"relativeDays"})");
  core_exec(db(), "INSERT INTO lists (id, uuid, kind, name, sort_order, created_at, updated_at) VALUES "
                  "(6, 'l6', 'collection', 'Loose', 9, 0, 0)");

  search::UnionCache cache;
  auto d = deps();
  auto counts = build_tree_counts(d, cache, {}, 7);
  ASSERT_TRUE(counts) << counts.error();
  EXPECT_EQ(counts->epoch, 7u);
  // Records follow the stored order: sort order, then name.
  EXPECT_THAT(counts->smart, ElementsAre(SmartCount{5, 1, false, false}, SmartCount{4, 0, true, false}));
  EXPECT_THAT(counts->collections, ElementsAre(CollectionCount{2, 1}, CollectionCount{1, 2},
                                               CollectionCount{3, 0}, CollectionCount{6, 0}));
  EXPECT_THAT(counts->folders, ElementsAre(FolderCount{2, 1, 2, 1}, FolderCount{1, 2, 3, 1},
                                           FolderCount{3, 1, 1, 0}));
  EXPECT_TRUE(cache.get(1, counts->generation, 7));
  EXPECT_FALSE(cache.get(3, counts->generation, 7)) << "a folder with a relative-day rule is never cached";
  EXPECT_FALSE(cache.get(1, counts->generation, 8));

  EXPECT_EQ(index.leases, 1) << "one index lease for the whole pass";

  index.leases = 0;
  auto leaving = build_tree_counts(d, cache, {1}, 8);
  ASSERT_TRUE(leaving);
  EXPECT_EQ(index.leases, 1);
  EXPECT_EQ(leaving->folders[1], (FolderCount{1, 0, 3, 1})) << "a library being deleted counts nowhere";
}

TEST_F(TreeCountsTest, FoldersInACycleGetNoRecord) {
  folder(1, "a", "NULL", 0, "A");
  folder(2, "b", "NULL", 1, "B");
  folder(3, "c", "2", 0, "C");
  core_exec(db(), "PRAGMA foreign_keys = OFF; UPDATE list_folders SET parent_folder_id = 3 WHERE id = 2;");
  collection(1, 1, 0, "InA", {1});
  search::UnionCache cache;
  auto d = deps();
  auto counts = build_tree_counts(d, cache, {}, 1);
  ASSERT_TRUE(counts) << counts.error();
  EXPECT_THAT(counts->folders, ElementsAre(FolderCount{1, 1, 1, 0}));
}

}  // namespace
}  // namespace orvane::domain::collections
