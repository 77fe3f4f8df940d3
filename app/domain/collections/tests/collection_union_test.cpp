#include "domain_collections/collection_union.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "domain_search_testing/fake_ports.h"
#include "tags_fixture.h"

namespace orvane::domain::collections {
namespace {

using ::testing::ElementsAre;
using infra::database::testing::core_exec;
using search::testing::FakeIndex;
using search::testing::FakeSound;

// Rows 0..4 are files 1..5 of library 1 named a..e; a rule's "query" text
// matches file names by substring in the fake index.
class CollectionUnion : public tags::testing::TagsTest {
 protected:
  static std::vector<FakeSound> sounds() {
    std::vector<FakeSound> out;
    for (int f = 1; f <= 5; ++f) {
      FakeSound s;
      s.file_id = f;
      s.file_name = std::string(1, static_cast<char>('a' + f - 1));
      out.push_back(s);
    }
    return out;
  }
  FakeIndex index{sounds()};
  search::testing::FakeCatalogue catalogue;
  UnionDeps deps() { return UnionDeps{db(), index, catalogue, [] { return std::int64_t{0}; }}; }

  void folder(int id, const std::string& uuid, const std::string& parent, int sort, const std::string& name) {
    core_exec(db(), "INSERT INTO list_folders (id, uuid, name, parent_folder_id, sort_order, created_at) VALUES (" +
                        std::to_string(id) + ", '" + uuid + "', '" + name + "', " + parent + ", " +
                        std::to_string(sort) + ", 0)");
  }
  void collection(int id, int folder_id, int sort, const std::string& name, std::vector<int> files) {
    core_exec(db(), "INSERT INTO lists (id, uuid, kind, name, parent_folder_id, sort_order, created_at, updated_at) "
                    "VALUES (" + std::to_string(id) + ", 'l" + std::to_string(id) + "', 'collection', '" + name +
                        "', " + std::to_string(folder_id) + ", " + std::to_string(sort) + ", 0, 0)");
    int position = 0;
    for (int f : files) {
      core_exec(db(), "INSERT INTO list_items VALUES (" + std::to_string(id) + ", 1, " + std::to_string(f) +
                          ", " + std::to_string(position++) + ", 0)");
    }
  }
  void smart(int id, int folder_id, int sort, const std::string& name, const std::string& rule) {
    core_exec(db(), "INSERT INTO lists (id, uuid, kind, name, query, parent_folder_id, sort_order, created_at, "
                    "updated_at) VALUES (" + std::to_string(id) + ", 's" + std::to_string(id) + "', 'smart', '" +
                        name + "', '" + rule + "', " + std::to_string(folder_id) + ", " + std::to_string(sort) +
                        ", 0, 0)");
  }
};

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
  EXPECT_THAT(names, ElementsAre("InSub", "Rule", "Own", "Later"));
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
  EXPECT_FALSE(u->collections[0].resolved);
  EXPECT_FALSE(u->collections[1].resolved);
  EXPECT_TRUE(u->collections[2].resolved);
  EXPECT_EQ(u->rows, (RowSet::bitmapOf(1, 2)));
  EXPECT_TRUE(u->volatile_);

  auto none = collection_union_members(d, "no-such-folder");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->collections.empty());
  EXPECT_TRUE(none->rows.isEmpty());
}

TEST_F(CollectionUnion, ACycleInTheFolderTreeIsCutAndRepeatsDropped) {
  folder(1, "a", "NULL", 0, "A");
  folder(2, "b", "1", 0, "B");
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
  collection(5999, 1, 0, "Late", {4, 5});
  auto items = load_list_items_by_ids(db(), ids);
  ASSERT_TRUE(items) << items.error();
  ASSERT_EQ(items->size(), 1u);
  EXPECT_THAT(items->at(5999), ElementsAre(std::pair<std::uint32_t, std::uint32_t>{1, 4},
                                           std::pair<std::uint32_t, std::uint32_t>{1, 5}));
}

}  // namespace
}  // namespace orvane::domain::collections
