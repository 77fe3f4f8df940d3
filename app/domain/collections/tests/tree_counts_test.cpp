/*
 * Checks the counts shown beside smart collections, collections and folders, over the small
 * catalogue and fake index of the fixture. A folder counts the distinct indexed files of its whole
 * subtree, and its union is kept in a cache under folder, generation and epoch. One builder reads
 * the whole tree, the other only the nodes asked for, and the last test holds the second to the
 * results of the first.
 */
#include "domain_collections/tree_counts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "union_fixture.h"

namespace orvane::domain::collections {
namespace {

using ::testing::ElementsAre;
using infra::database::testing::core_exec;
using TreeCountsTest = testing::CollectionUnion;

// Folder 1 shows how a record adds up: files 1 and 2 make 2, though file 2 is in two lists; three
// lists below it could be read and one, "Broken", could not, which gives {1, 2, 3, 1}.
TEST_F(TreeCountsTest, CountsEveryNodeInOnePass) {
  folder(1, "top", "NULL", 0, "Top");
  folder(2, "sub", "1", 0, "Sub");
  folder(3, "aging", "NULL", 1, "Aging");
  collection(1, 1, 0, "Own", {1, 2});
  collection(2, 2, 0, "InSub", {2, 9});   // file 2 again, file 9 not indexed
  collection(3, 2, 1, "Outside", {7});    // nothing of it is indexed
  smart(4, 2, 2, "Broken", "{");
  // The word relativeDays appears only in a note here, and that is enough to keep the folder out
  // of the cache.
  smart(5, 3, 0, "Recent", R"({"version":2,"query":"e","note":"relativeDays"})");
  // Inserted directly because the fixture's helper needs a folder; this list has none and so adds
  // to no folder's count.
  core_exec(db(), "INSERT INTO lists (id, uuid, kind, name, sort_order, created_at, updated_at) VALUES "
                  "(6, 'l6', 'collection', 'Loose', 9, 0, 0)");

  search::UnionCache cache;
  auto d = deps();
  auto counts = build_tree_counts(d, cache, {}, 7);
  ASSERT_TRUE(counts) << counts.error();
  EXPECT_EQ(counts->epoch, 7u);
  // Records follow the stored order: sort order, then name.
  EXPECT_THAT(counts->smart, ElementsAre(SmartCount{5, 1, false, false}, SmartCount{4, 0, true, false}));
  // Lists 2 and 1 share sort order 0, so the names decide: "InSub" comes before "Own".
  EXPECT_THAT(counts->collections, ElementsAre(CollectionCount{2, 1}, CollectionCount{1, 2},
                                               CollectionCount{3, 0}, CollectionCount{6, 0}));
  EXPECT_THAT(counts->folders, ElementsAre(FolderCount{2, 1, 2, 1}, FolderCount{1, 2, 3, 1},
                                           FolderCount{3, 1, 1, 0}));
  EXPECT_TRUE(cache.get(1, counts->generation, 7));
  EXPECT_FALSE(cache.get(3, counts->generation, 7)) << "a folder with a relative-day rule is never cached";
  // The same folder and generation under another epoch is a miss, so a union from before a change
  // is not used again.
  EXPECT_FALSE(cache.get(1, counts->generation, 8));

  EXPECT_EQ(index.leases, 1) << "one index lease for the whole pass";

  // The fake index keeps counting across calls, so the counter is reset before the second pass.
  index.leases = 0;
  auto leaving = build_tree_counts(d, cache, {1}, 8);
  ASSERT_TRUE(leaving);
  EXPECT_EQ(index.leases, 1);
  // The index 1 is a position, not an id: the second record belongs to folder 1. Its files drop to
  // 0 while its lists are still counted as 3 and 1.
  EXPECT_EQ(leaving->folders[1], (FolderCount{1, 0, 3, 1})) << "a library being deleted counts nowhere";
}

TEST_F(TreeCountsTest, FoldersInACycleGetNoRecord) {
  folder(1, "a", "NULL", 0, "A");
  folder(2, "b", "NULL", 1, "B");
  folder(3, "c", "2", 0, "C");
  // Folder 2 now hangs under 3 and 3 under 2, so neither can be reached from the top level and
  // only folder 1 gets a record.
  core_exec(db(), "PRAGMA foreign_keys = OFF; UPDATE list_folders SET parent_folder_id = 3 WHERE id = 2;");
  collection(1, 1, 0, "InA", {1});
  search::UnionCache cache;
  auto d = deps();
  auto counts = build_tree_counts(d, cache, {}, 1);
  ASSERT_TRUE(counts) << counts.error();
  EXPECT_THAT(counts->folders, ElementsAre(FolderCount{1, 1, 1, 0}));
}

// A change of a collection's members in a folder, or of what a smart rule
// reads, among 100,000 collections elsewhere: the collection's count and
// those of the folders above it are read from that folder's subtree alone,
// and equal the whole tree's counts.
TEST_F(TreeCountsTest, AChangeInAFolderReadsOnlyItsNodes) {
  folder(1, "top", "NULL", 0, "Top");
  folder(2, "sub", "1", 0, "Sub");
  folder(3, "other", "NULL", 1, "Other");
  folder(4, "a", "NULL", 2, "A");
  folder(5, "b", "4", 0, "B");
  collection(1, 1, 0, "Own", {1, 2});
  collection(2, 2, 0, "InSub", {2, 3, 9});
  smart(3, 2, 1, "ByE", R"({"version":2,"query":"e"})");
  // Closes a cycle of folders 4 and 5, with list 4 inside it.
  core_exec(db(), "PRAGMA foreign_keys = OFF; UPDATE list_folders SET parent_folder_id = 5 WHERE id = 4;");
  collection(4, 5, 0, "InCycle", {4});
  smart(6, 1, 5, "TopByE", R"({"version":2,"query":"e"})");
  smart(7, 1, 6, "TopBroken", "{");
  // The helper places each smart collection in a folder, so 6 and 7 are moved to the top level
  // afterwards.
  core_exec(db(), "UPDATE lists SET parent_folder_id = NULL WHERE id IN (6, 7);");
  constexpr int kElsewhere = 100'000;
  // Makes lists 1001 to 101000, each with one of files 1 to 5. Those with an even i go into folder
  // 3, the others to the top level; list 1001 (i = 1) is the top-level one used below.
  core_exec(db(), "INSERT INTO lists (id, uuid, kind, name, parent_folder_id, sort_order, created_at, updated_at) "
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                      std::to_string(kElsewhere) + ") SELECT 1000 + i, 'bulk' || i, 'collection', 'Bulk ' || i, "
                      "CASE WHEN i % 2 = 0 THEN 3 ELSE NULL END, i, 0, 0 FROM n; "
                      "INSERT INTO list_items SELECT id, 1, id % 5 + 1, 0, 0 FROM lists WHERE uuid LIKE 'bulk%';");

  search::UnionCache cache;
  auto d = deps();
  auto whole = build_tree_counts(d, cache, {2}, 3);
  ASSERT_TRUE(whole) << whole.error();
  // The 6 are the lists made one by one: 1, 2, 3, 4, 6 and 7.
  EXPECT_EQ(whole->lists_read, std::size_t{kElsewhere} + 6);
  auto folder_of = [](const TreeCounts& t, std::uint32_t id) {
    for (const auto& f : t.folders) {
      if (f.id == id) return f;
    }
    return FolderCount{};
  };
  auto collection_of = [](const TreeCounts& t, std::uint32_t id) {
    for (const auto& c : t.collections) {
      if (c.id == id) return c;
    }
    return CollectionCount{};
  };
  auto smart_of = [](const TreeCounts& t, std::uint32_t id) {
    for (const auto& s : t.smart) {
      if (s.id == id) return s;
    }
    return SmartCount{};
  };
  struct Case {
    const char* what;
    std::vector<std::uint32_t> collections, smart, folders;
    // The number of lists read proves that the bulk is left alone: folder 1's subtree holds lists
    // 1, 2 and 3, so cases that ask for it read 3. A top-level list costs 1, and ids that are not
    // smart collections cost 0.
    std::size_t lists_read;
    std::vector<std::uint32_t> answered_folders, answered_smart;
  };
  const Case cases[] = {
      {"a collection in a subfolder, with the folders above it", {2}, {}, {2, 1}, 3, {2, 1}, {}},
      {"a collection in the top folder", {1}, {}, {1}, 3, {1}, {}},
      {"a collection at the top level", {1001}, {}, {}, 1, {}, {}},
      {"a folder in a cycle has no count, as in the whole tree", {4}, {}, {5}, 1, {}, {}},
      // A smart rule's reads moved: it and the folders above it, the rule evaluated once.
      {"a smart collection in a subfolder, with the folders above it", {}, {3}, {2, 1}, 3, {2, 1}, {3}},
      {"a smart collection at the top level", {}, {6}, {}, 1, {}, {6}},
      {"a smart collection whose rule cannot be read", {}, {7}, {}, 1, {}, {7}},
      {"a smart collection gone, and a plain one asked as smart, have no count", {}, {99, 1001}, {}, 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new cache for each case, so that a hit below can only come from this call.
    search::UnionCache fresh;
    index.leases = 0;
    auto some = build_node_counts(d, fresh, c.collections, c.smart, c.folders, {2}, 3);
    ASSERT_TRUE(some) << some.error();
    EXPECT_EQ(some->lists_read, c.lists_read);
    EXPECT_EQ(index.leases, 1) << "one index lease for the whole pass";
    EXPECT_EQ(some->epoch, 3u);
    std::vector<std::uint32_t> answered_smart;
    for (const auto& s : some->smart) {
      answered_smart.push_back(s.id);
      // Each record is compared with the whole tree's record for the same id, so the two builders
      // cannot drift apart, not even on the rule that cannot be read.
      EXPECT_EQ(s, smart_of(*whole, s.id));
    }
    EXPECT_EQ(answered_smart, c.answered_smart);
    std::vector<std::uint32_t> answered;
    for (const auto& f : some->folders) {
      answered.push_back(f.id);
      EXPECT_EQ(f, folder_of(*whole, f.id));
      EXPECT_TRUE(fresh.get(f.id, some->generation, 3)) << "kept as the whole tree's counts keep it: " << f.id;
    }
    EXPECT_EQ(answered, c.answered_folders);
    // Each collection asked for gets an answer, even the one inside the folder cycle, where the
    // folder itself gets none.
    ASSERT_EQ(some->collections.size(), c.collections.size());
    for (const auto& col : some->collections) EXPECT_EQ(col, collection_of(*whole, col.id));
  }
}

}  // namespace
}  // namespace orvane::domain::collections
