// The scratch store: schema, reads, paths, delete and reorder.
#include <gtest/gtest.h>

#include "domain_scratch/store_ops.h"
#include "scratch_fixture.h"

namespace orvane::domain::scratch {
namespace {

using testing::ScratchTest;

class StoreTest : public ScratchTest {
 protected:
  void add_row(int id, int order, const std::string& name = "a.wav") {
    exec("INSERT INTO items (id, file_name, added_at, sort_order, size_bytes, modified_at) VALUES (" +
         std::to_string(id) + ", '" + name + "', 0, " + std::to_string(order) + ", 1, 0)");
    fs::create_directories(scratch_item_dir(store->root(), static_cast<std::uint32_t>(id)));
  }
  std::vector<std::uint32_t> order() {
    std::vector<std::uint32_t> ids;
    auto items = list_scratch_items(*store);
    EXPECT_TRUE(items);
    for (const auto& it : items.value()) ids.push_back(it.id);
    return ids;
  }
};

TEST_F(StoreTest, ListsInSortOrderThenIdAndReadsOddValues) {
  add_row(2, 5);
  add_row(1, 5);
  add_row(3, 0);
  exec("UPDATE items SET size_bytes = -4, is_float = 2 WHERE id = 3");
  EXPECT_EQ(order(), (std::vector<std::uint32_t>{3, 1, 2}));
  auto listed = list_scratch_items(*store);
  ASSERT_TRUE(listed);
  const auto& items = *listed;
  EXPECT_EQ(items[0].size_bytes, 0u);
  EXPECT_TRUE(items[0].is_float);
  EXPECT_EQ(*count_scratch_items(*store), 3u);
}

TEST_F(StoreTest, CopyPathsStayInsideTheItemFolder) {
  const fs::path root = store->root();
  for (const char* bad : {"", ".", "..", "a/b", "a\\b"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(scratch_copy_path(root, 1, bad));
  }
  EXPECT_FALSE(scratch_copy_path(root, 1, std::string_view("a\0", 2)));
  EXPECT_EQ(*scratch_copy_path(root, 1, "kick.wav"), root / "files" / "1" / "kick.wav");
  EXPECT_EQ(scratch_item_dir(root, 36), root / "files" / "10");
  EXPECT_EQ(scratch_item_dir(root, 35), root / "files" / "z");
  EXPECT_EQ(scratch_item_dir(root, 0), root / "files" / "0");
}

TEST_F(StoreTest, PathKeysComposeButKeepCaseAndBackslashes) {
  EXPECT_EQ(nfc_path_key("/a/caf\xC3\xA9"), nfc_path_key("/a/cafe\xCC\x81"));
  EXPECT_EQ(nfc_path_key("/a\\b"), "/a\\b");
  EXPECT_NE(nfc_path_key("/A"), nfc_path_key("/a"));
  fs::create_directories(tmp / "Lib");
  EXPECT_EQ(library_root_holding_scratch(store->root(), {(tmp / "dat").string(), (tmp / "data").string()}),
            (tmp / "data").string());
  EXPECT_FALSE(library_root_holding_scratch(store->root(), {(tmp / "dat").string()}));
}

TEST_F(StoreTest, DeleteSkipsUnknownAndRepeatedIdsAndRemovesFolders) {
  add_row(5, 0);
  add_row(6, 1);
  exec("INSERT INTO item_metadata VALUES (5, 'title', 't'); INSERT INTO waveforms VALUES (5, x'00', NULL);");
  const auto before = store->removal_generation();
  EXPECT_EQ(*delete_scratch_items(*store, {5, 5, 999}), 1u);
  EXPECT_EQ(store->removal_generation(), before + 1);
  EXPECT_EQ(order(), (std::vector<std::uint32_t>{6}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM item_metadata"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM waveforms"), 0);
  EXPECT_FALSE(fs::exists(scratch_item_dir(store->root(), 5)));
  EXPECT_TRUE(fs::exists(scratch_item_dir(store->root(), 6)));
}

TEST_F(StoreTest, ReorderPutsTheGivenIdsFirstAndNumbersDensely) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> ids;
    std::vector<std::uint32_t> want;
  };
  const Case cases[] = {
      {"repeats and unknown ids", {3, 3, 9, 1}, {3, 1, 2, 4}},
      {"a subset", {4}, {4, 3, 1, 2}},
      {"nothing renumbers", {}, {4, 3, 1, 2}},
  };
  for (int id = 1; id <= 4; ++id) add_row(id, id * 10);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(reorder_scratch_items(*store, c.ids));
    EXPECT_EQ(order(), c.want);
    EXPECT_EQ(scalar("SELECT MAX(sort_order) FROM items"), 3);
  }
}

TEST_F(StoreTest, AnalysisStatesFollowTheColumns) {
  add_row(1, 0);
  add_row(2, 1);
  add_row(3, 2);
  exec("UPDATE items SET analyzed_at = 5, analyze_failed_at = 4 WHERE id = 1;"
       "UPDATE items SET analyze_failed_at = 4 WHERE id = 2;");
  EXPECT_EQ(*scratch_analysis_state(*store, 1), "ready");
  EXPECT_EQ(*scratch_analysis_state(*store, 2), "failed");
  EXPECT_EQ(*scratch_analysis_state(*store, 3), "pending");
  EXPECT_EQ(*scratch_analysis_state(*store, 99), "gone");
}

TEST_F(StoreTest, ClearRemovesEveryRowAndFolder) {
  add_row(1, 0);
  add_row(2, 1);
  EXPECT_EQ(clear_scratch_items(*store)->size(), 2u);
  EXPECT_EQ(*count_scratch_items(*store), 0u);
  EXPECT_TRUE(fs::is_empty(store->files_dir()));
}

TEST(ScratchSchema, ANewerDatabaseIsNotOpened) {
  orvane::testing::TempDir tmp;
  {
    auto s = open_scratch_store(tmp / "s");
    ASSERT_TRUE(s);
    (*s)->with_conn([](Connection& c) { ASSERT_TRUE(c.execute_batch("INSERT INTO schema_migrations VALUES (3, 0)")); });
  }
  auto again = open_scratch_store(tmp / "s");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), infra::database::DbErrorKind::SchemaTooNew);
}

}  // namespace
}  // namespace orvane::domain::scratch
