/*
 * Checks creating, moving and reparenting nodes in the collection tree and the organizing tree,
 * and the form of smart queries. Tests write rows with fixed ids and sort orders, call one
 * operation, then compare whole tables as "name@parent#sort", so an unwanted change to a neighbour
 * shows as well. Moves within a test build on each other, and their order matters.
 */
#include "domain_collections/collections.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "domain_collections/organizing_folders.h"
#include "tags_fixture.h"

namespace orvane::domain::collections {
namespace {

using ::testing::ElementsAre;
using infra::database::RejectReason;
using infra::database::testing::core_exec;
namespace dbw = infra::database::db;

class CollectionTree : public tags::testing::TagsTest {
 protected:
  // "name@parent#sort" of a table's rows by id (kinds too for lists).
  std::vector<std::string> rows(const std::string& table, const std::string& name = "name") {
    // A parent of 0 in the output stands for the root, where the column is NULL.
    std::vector<std::string> out;
    dbw::with_core(db(), [&](Connection& c) {
      auto stmt = c.prepare("SELECT " + name + ", COALESCE(parent_folder_id, 0), sort_order FROM " +
                            table + " ORDER BY id");
      while (*stmt->step()) {
        out.push_back(*stmt->get_text(0) + "@" + std::to_string(*stmt->get_i64(1)) + "#" +
                      std::to_string(*stmt->get_i64(2)));
      }
    });
    return out;
  }
  // The parent is pasted in as SQL text: "NULL" is the root, "1" is folder 1.
  void folder(int id, const std::string& name, const std::string& parent = "NULL", int sort = 0) {
    core_exec(db(), "INSERT INTO list_folders (id, uuid, name, parent_folder_id, sort_order, created_at) "
                    "VALUES (" + std::to_string(id) + ", 'f" + std::to_string(id) + "', '" + name +
                        "', " + parent + ", " + std::to_string(sort) + ", 0)");
  }
  void list(int id, const std::string& kind, const std::string& name,
            const std::string& parent = "NULL", int sort = 0) {
    core_exec(db(), "INSERT INTO lists (id, uuid, kind, name, query, parent_folder_id, sort_order, "
                    "created_at, updated_at) VALUES (" + std::to_string(id) + ", '" +
                        (kind == "system" ? std::string("check") : "l" + std::to_string(id)) + "', '" + kind + "', '" + name + "', " +
                        (kind == "smart" ? "'{}'" : "NULL") + ", " + parent + ", " +
                        std::to_string(sort) + ", 0, 0)");
  }
};

TEST_F(CollectionTree, CreatesAtTheEndOfTheirOrderWithUniqueCollectionNames) {
  folder(1, "Sfx");
  list(1, "pin", "Drums", "NULL", 5);
  list(2, "system", "Inbox", "NULL", 7);
  list(3, "smart", "drums", "NULL", 0);

  EXPECT_EQ(*insert_collection_folder_row(db(), "nf", "Sub", 1), 2u);
  // The name is held only by lists at the root while the new one would go into folder 1, so names
  // are unique over the whole tree, not per folder.
  auto taken = insert_collection_row(db(), "c1", "Drums", 1);
  ASSERT_FALSE(taken);
  ASSERT_NE(taken.error().rejected(), nullptr);
  EXPECT_EQ(taken.error().rejected()->reason, RejectReason::NameTaken);
  EXPECT_EQ(taken.error().display(), "同名のコレクションが既にあります: Drums");
  // Case folding is Unicode-wide, not ASCII only.
  list(4, "collection", "\xC3\xA9t\xC3\xA9");  // été
  EXPECT_FALSE(insert_collection_row(db(), "c2", "\xC3\x89T\xC3\x89", std::nullopt));

  // The highest counted sort order at the root is 0, so the new list gets 1; counting the system
  // list at 7 would have given 8.
  auto id = insert_collection_row(db(), "c3", "Kicks", std::nullopt);
  ASSERT_TRUE(id);
  EXPECT_EQ(rows("lists").back(), "Kicks@0#1") << "pins and system lists take no place in the order";
  // Folder 1 already holds the subfolder made above, but the first list in it still gets 0:
  // folders and lists are numbered apart.
  EXPECT_TRUE(insert_collection_row(db(), "c4", "Snares", 1));
  EXPECT_EQ(rows("lists").back(), "Snares@1#0");

  auto bad = insert_smart_collection_row(db(), "s1", "Rule", std::nullopt, R"({"version": 3, "query": ""})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "smart query の version が未対応です (version=1/2 のみ)");
  EXPECT_TRUE(insert_smart_collection_row(db(), "s2", "Rule", std::nullopt, R"({"version": 2, "query": "rain"})"));
  dbw::with_core(db(), [&](Connection& c) {
    EXPECT_TRUE(collection_name_taken(c, "DRUMS", 3)) << "a collection's own name is free for it";
  });
}

TEST(SmartQueryCheck, MessagesForEachShape) {
  // The texts are compared in full, so each input has to fail at the intended check: a valid
  // version with no usable query reports the query, a valid query without a version reports the
  // version.
  const std::pair<const char*, const char*> cases[] = {
      {"[1]", "smart query JSON はオブジェクトである必要があります"},
      {R"({"version": 1})", "smart query に query (文字列) がありません"},
      {R"({"version": 2, "query": 5})", "smart query に query (文字列) がありません"},
      {R"({"query": "x"})", "smart query の version が未対応です (version=1/2 のみ)"},
  };
  for (const auto& [text, message] : cases) {
    auto r = validate_smart_query_json(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().display(), message);
  }
  auto broken = validate_smart_query_json("{");
  ASSERT_FALSE(broken);
  // Only the prefix is fixed, because the parser's own wording follows it.
  EXPECT_EQ(broken.error().display().rfind("smart query JSON が不正です: ", 0), 0u);
  EXPECT_TRUE(validate_smart_query_json(R"({"version": 1, "query": ""})"));
}

TEST_F(CollectionTree, FolderMovesRefuseCyclesAndRenameOnClash) {
  folder(1, "A");
  folder(2, "B", "1", 0);
  folder(3, "C", "2", 0);
  folder(4, "b", "NULL", 1);

  // Folder 1 is moved into itself, its child and its grandchild, so the check has to walk all the
  // way up and not just compare the direct parent.
  for (std::int64_t target : {1, 2, 3}) {
    auto cycle = move_collection_tree_node(db(), NodeKind::Folder, 1, target, 0);
    ASSERT_FALSE(cycle);
    EXPECT_EQ(cycle.error().rejected()->reason, RejectReason::Cycle);
  }
  EXPECT_EQ(move_collection_tree_node(db(), NodeKind::Folder, 1, 3, 0).error().display(),
            "circular move: cannot move a folder into its own descendant");
  EXPECT_EQ(move_collection_tree_node(db(), NodeKind::Folder, 1, 1, 0).error().display(),
            "circular move: cannot move a folder into itself");

  // The root holds A and b. At position 0 the moved folder gets 0 and the others shift to 1 and 2,
  // and "B" clashes with "b" when case is folded. C stays below it, as its parent id does not
  // change.
  auto moved = move_collection_tree_node(db(), NodeKind::Folder, 2, std::nullopt, 0);
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, "B (1)");
  EXPECT_THAT(rows("list_folders"), ElementsAre("A@0#1", "B (1)@0#0", "C@2#0", "b@0#2"));

  auto missing = move_collection_tree_node(db(), NodeKind::Folder, 99, std::nullopt, 0);
  ASSERT_FALSE(missing);
}

TEST_F(CollectionTree, ReorderingACollectionLeavesPinsAndSystemListsAlone) {
  folder(1, "F");
  list(1, "collection", "One", "NULL", 0);
  list(2, "pin", "Pin", "NULL", 9);
  list(3, "collection", "Two", "NULL", 1);
  list(4, "system", "Sys", "NULL", 8);
  list(5, "collection", "Three", "NULL", 2);
  auto moved = move_collection_tree_node(db(), NodeKind::Collection, 5, std::nullopt, 0);
  ASSERT_TRUE(moved);
  // The move itself succeeded; the empty value inside says that no rename took place.
  EXPECT_FALSE(*moved);
  EXPECT_THAT(rows("lists"), ElementsAre("One@0#1", "Pin@0#9", "Two@0#2", "Sys@0#8", "Three@0#0"));
  // Position 1000 in an empty folder becomes 0. The root closes the gap One left, so Two drops
  // from 2 to 1.
  ASSERT_TRUE(move_collection_tree_node(db(), NodeKind::Collection, 1, 1, 1000));
  EXPECT_THAT(rows("lists"), ElementsAre("One@1#0", "Pin@0#9", "Two@0#1", "Sys@0#8", "Three@0#0"));
}

TEST_F(CollectionTree, ReparentingADeletedFolderRenamesClashingFoldersOnly) {
  folder(1, "Top");
  folder(2, "loops", "1", 0);
  folder(3, "Gone", "1", 1);
  folder(4, "Loops", "3", 0);
  folder(5, "gone", "3", 1);  // named like the folder being deleted: no clash
  list(1, "collection", "loops", "3", 0);
  dbw::with_core_mut(db(), [&](Connection& c) {
    std::vector<FolderRename> renamed;
    // Starting at 2 places the children behind "loops" at 0 and "Gone" at 1, so they get 2 and 3.
    // The emptied folder stays in the table, as the call moves only its children.
    ASSERT_TRUE(reparent_collection_children(c, NodeKind::Folder, 3, 1, 2, renamed));
    // A collection named "loops" lands beside a folder of that name and keeps it, since only
    // folder names are compared. Both calls add to the same rename list.
    ASSERT_TRUE(reparent_collection_children(c, NodeKind::Collection, 3, 1, 0, renamed));
    EXPECT_EQ(renamed, (std::vector<FolderRename>{{4, "Loops (1)"}}));
  });
  EXPECT_THAT(rows("list_folders"),
              ElementsAre("Top@0#0", "loops@1#0", "Gone@1#1", "Loops (1)@1#2", "gone@1#3"));
  EXPECT_THAT(rows("lists"), ElementsAre("loops@1#0"));
}

TEST_F(CollectionTree, OrganizingMovesKeepFoldersAndLibrariesNumberedApart) {
  core_exec(db(), "INSERT INTO organizing_folders (id, uuid, name, sort_order, created_at) VALUES "
                  "(1, 'o1', 'Studio', 0, 0), (2, 'o2', 'studio', 1, 0);"
                  "INSERT INTO organizing_folders (id, uuid, name, parent_folder_id, sort_order, created_at) "
                  "VALUES (3, 'o3', 'Inner', 2, 0, 0);");
  add_library_with_files(1, 0);
  add_library_with_files(2, 0);
  // Lib1 gets 0 and Lib2 gets 1 inside folder 2.
  core_exec(db(), "UPDATE libraries SET parent_folder_id = 2, sort_order = id - 1");

  // The flag tells the two kinds apart: true moves a folder, false a library, each with ids from
  // its own table.
  auto cycle = move_organizing_folder(db(), true, 2, 3, 0);
  ASSERT_FALSE(cycle);
  EXPECT_EQ(cycle.error().display(), "circular move: cannot move a folder into its own descendant");

  // Studio has no subfolders, so position 5 becomes 0.
  auto into = move_organizing_folder(db(), true, 2, 1, 5);
  ASSERT_TRUE(into);
  EXPECT_FALSE(*into) << "no sibling folder clashes under Studio";
  auto out = move_organizing_folder(db(), true, 3, std::nullopt, 0);
  ASSERT_TRUE(out);
  EXPECT_FALSE(*out);
  // Lib2 gets 0 at the root although the folder Inner has 0 there too, since each kind has its own
  // numbering.
  auto lib = move_organizing_folder(db(), false, 2, std::nullopt, 0);
  ASSERT_TRUE(lib);
  EXPECT_FALSE(*lib) << "libraries are never renamed";
  EXPECT_THAT(rows("organizing_folders"), ElementsAre("Studio@0#1", "studio@1#0", "Inner@0#0"));
  EXPECT_THAT(rows("libraries", "display_name"), ElementsAre("Lib1@2#0", "Lib2@0#0"));

  // Back at the root the folder meets "Studio" again and is renamed this time. It takes 0, which
  // shifts Inner to 1 and Studio to 2.
  ASSERT_TRUE(move_organizing_folder(db(), true, 2, std::nullopt, 0));
  EXPECT_THAT(rows("organizing_folders"), ElementsAre("Studio@0#2", "studio (1)@0#0", "Inner@0#1"));
}

}  // namespace
}  // namespace orvane::domain::collections
