// The collection list loader on a real catalogue.
#include "cli_tree/list_rows.h"

#include <gtest/gtest.h>

#include "mutation_fixture.h"

namespace orvane::cli::tree {
namespace {

using infra::database::testing::core_exec;

// Rows are added to the fixture catalogue with SQL, load_all_lists reads them in one go, and
// find_list_by_id looks up single rows in that result.
class ListRows : public domain::mutation::testing::MutationTest {};

TEST_F(ListRows, CollectionsWithCountsRulesAndFoldersButNoPinsOrSystemLists) {
  core_exec(db(), "INSERT INTO list_folders (id, uuid, name, parent_folder_id, sort_order, created_at) VALUES (1, 'f1', 'F', NULL, 0, 0)");
  // Alpha has the highest id of the three collections but must come first, so the order cannot
  // come from the id.
  core_exec(db(), "INSERT INTO lists (id, uuid, kind, name, created_at, updated_at, parent_folder_id) "
                  "VALUES (12, 'c12', 'collection', 'Alpha', 0, 0, 1)");
  // Two members for list 10 and none for 11 give the counts 2 and 0, so an empty collection still
  // gets a row.
  core_exec(db(), "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES (10, 1, 1, 0, 0), (10, 1, 2, 1, 0)");
  core_exec(db(), "UPDATE lists SET locked = 1 WHERE id = 10");
  auto rows = load_all_lists(db());
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].name, "Alpha") << "equal sort orders by name, across folders";
  EXPECT_EQ((*rows)[0].parent_folder_id, 1u);
  const ListRow* coll = find_list_by_id(*rows, 10);
  ASSERT_TRUE(coll);
  EXPECT_EQ(coll->item_count, 2u);
  EXPECT_TRUE(coll->locked);
  EXPECT_FALSE(coll->query);
  EXPECT_FALSE(coll->parent_folder_id);
  const ListRow* smart = find_list_by_id(*rows, 11);
  ASSERT_TRUE(smart);
  EXPECT_EQ(smart->query, "old");
  EXPECT_EQ(smart->item_count, 0u);
  // An id that is not among the loaded rows gives a null pointer, so callers must test before use.
  EXPECT_FALSE(find_list_by_id(*rows, 99));
}

}  // namespace
}  // namespace orvane::cli::tree
