// A deleted tag, collection or folder put back from its tombstone takes its
// old place among its siblings, whether or not their renumbering by the
// deletion was taken back first (start-up repair may find only the deletion
// in the journal).
#include <gtest/gtest.h>

#include "domain_collections/node_delete.h"
#include "domain_mutation/node_delete.h"
#include "domain_mutation/node_steps.h"
#include "domain_mutation/node_tombstones.h"
#include "mutation_fixture.h"

namespace orvane::domain::mutation {
namespace {

using infra::database::testing::core_exec;
using testing::MutationTest;

class NodeRestoreOrder : public MutationTest {};

TEST_F(NodeRestoreOrder, ANodeDeletedFirstComesBackFirstAndItsSiblingsKeepTheirOrder) {
  struct Kind {
    std::string kind;
    std::string table;
    std::string clear;
    std::string insert;  // the columns before the values (uuid, name, sort_order)
  };
  const Kind kinds[] = {
      {"tag", "tags", "DELETE FROM tags", "INSERT INTO tags (created_at, uuid, name, sort_order) VALUES (0, "},
      {"collection", "lists", "DELETE FROM lists WHERE kind IN ('collection', 'smart')",
       "INSERT INTO lists (kind, created_at, updated_at, uuid, name, sort_order) VALUES ('collection', 0, 0, "},
      {"collection_folder", "list_folders", "DELETE FROM list_folders",
       "INSERT INTO list_folders (created_at, uuid, name, sort_order) VALUES (0, "},
      {"organizing_folder", "organizing_folders", "DELETE FROM organizing_folders",
       "INSERT INTO organizing_folders (created_at, uuid, name, sort_order) VALUES (0, "},
  };
  for (const Kind& k : kinds) {
    for (const bool siblings_put_back : {false, true}) {
      SCOPED_TRACE(k.kind + (siblings_put_back ? ", siblings back at their old places" : ", siblings renumbered"));
      core_exec(db(), k.clear);
      // The first node's name sorts last, so a tie in position would show.
      for (const char* row : {"'n0', 'Zeta', 0", "'n1', 'Alpha', 1", "'n2', 'Mid', 2"}) {
        core_exec(db(), k.insert + row + ")");
      }
      const std::string order_sql = "SELECT uuid || '#' || sort_order FROM " + k.table +
                                    " WHERE uuid IN ('n0', 'n1', 'n2') ORDER BY sort_order, name";
      auto tombstone = capture_node_tombstone(db(), k.kind, "n0");
      ASSERT_TRUE(tombstone) << tombstone.error().display();
      ASSERT_TRUE(*tombstone);
      NodeDeleteRequest request;
      request.kind = k.kind;
      request.uuid = "n0";
      auto deleted = delete_node(db(), nullptr, std::move(request), Journalling::none());
      ASSERT_TRUE(deleted) << deleted.error().reason;
      ASSERT_EQ(testing::core_rows(db(), order_sql), "n1#0\nn2#1\n");
      if (siblings_put_back) {
        core_exec(db(), "UPDATE " + k.table + " SET sort_order = sort_order + 1 WHERE uuid IN ('n1', 'n2')");
      }
      if (const auto* tag = std::get_if<TagTombstone>(&**tombstone)) {
        auto restored = collections::restore_tag_tombstone(db(), *tag);
        ASSERT_TRUE(restored) << restored.error().display();
        EXPECT_TRUE(*restored);
      } else {
        auto restored = restore_node_tombstone(db(), **tombstone);
        ASSERT_TRUE(restored) << restored.error().display();
        EXPECT_TRUE(*restored);
      }
      EXPECT_EQ(testing::core_rows(db(), order_sql), "n0#0\nn1#1\nn2#2\n");
    }
  }
}

}  // namespace
}  // namespace orvane::domain::mutation
