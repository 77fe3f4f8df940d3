/*
 * Runs delete_node on a small seeded catalogue and checks what is left in the tables, the live tag
 * index and the journal. The fixture first loads the tag definitions into the index, so both sides
 * start out equal and a later difference comes from the deletion. Refused requests are compared
 * with a text snapshot taken beforehand, while the unjournalled deletion is checked row by row.
 * The last test makes the index fail after that load and expects the catalogue to return to the
 * state the index still holds.
 */
#include "domain_mutation/node_delete.h"

#include <gtest/gtest.h>

#include "domain_mutation/index_updates.h"
#include "mutation_fixture.h"
#include "search_index/tag_tree_access.h"

namespace orvane::domain::mutation {
namespace {

using infra::database::testing::core_exec;
using testing::MutationTest;

// Takes id and uuid side by side so that a case can leave one of them blank: the unjournalled
// cases pass an id with an empty uuid, and the case for an unknown folder passes id 0 with a uuid.
NodeDeleteRequest request(std::string kind, std::uint32_t id, std::string uuid, bool subtree = false) {
  NodeDeleteRequest r;
  r.kind = std::move(kind);
  r.id = id;
  r.uuid = std::move(uuid);
  r.subtree = subtree;
  return r;
}

// Tags A (t1) holding A1 (t3), and B (t2); collection 10 and a folder F (f1).
class NodeDeletion : public MutationTest {
 protected:
  void SetUp() override {
    MutationTest::SetUp();
    core_exec(db(), "INSERT INTO list_folders (id, uuid, name, parent_folder_id, sort_order, created_at) VALUES "
                    "(1, 'f1', 'F', NULL, 0, 0)");
    // Comes after the base seeding, so the index is filled from the rows the tests work on.
    ASSERT_TRUE(refresh_index_tag_definitions(db(), index));
  }
  std::string tags() {
    return testing::core_rows(db(), "SELECT id || ' ' || name || ' ' || COALESCE(parent_id, '-') FROM tags ORDER BY id");
  }
  // An index that cannot be read fails the expectation, so a false result is not silently taken
  // for a tag that is gone.
  bool indexed(std::uint32_t id) {
    auto access = index.read();
    bool found = false;
    EXPECT_TRUE(search_index::read_tag_tree(*access, [&](const search_index::TagIndex& t) { found = t.node(id); }));
    return found;
  }
};

TEST_F(NodeDeletion, RequestsItCannotCarryOutChangeNothing) {
  struct Case {
    const char* name;
    NodeDeleteRequest request;
    bool journalled;
    NodeDeleteStage stage;
  };
  const Case cases[] = {
      {"a library", request("library", 1, ""), false, NodeDeleteStage::Write},
      {"a subtree journalled", request("collection_folder", 1, "f1", true), true, NodeDeleteStage::Write},
      {"a journalled deletion without a uuid", request("tag", 1, ""), true, NodeDeleteStage::Write},
      {"an id no tag has", request("tag", 77, ""), false, NodeDeleteStage::Gone},
      {"a uuid no folder has", request("collection_folder", 0, "f9"), true, NodeDeleteStage::Gone},
  };
  // Taken once for the whole table of cases: a change left behind by one case would also show up
  // in the cases after it.
  const std::string before = tags() + dump();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto deleted = delete_node(db(), &index, c.request,
                               c.journalled ? Journalling::own_change(history) : Journalling::none());
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error().stage, c.stage);
    EXPECT_EQ(tags() + dump(), before);
    EXPECT_EQ(journal_state(), "none");
  }
  // Folder F is counted separately, because two of the refused requests were aimed at collection
  // folders.
  EXPECT_EQ(testing::core_rows(db(), "SELECT COUNT(*) || '' FROM list_folders"), "1\n");
}

// The window names a tag by id: one older than uuids is deleted all the
// same, its child moving up and the live index following.
TEST_F(NodeDeletion, TheWindowDeletesATagThatHasNoUuid) {
  // With the uuid gone, id 1 is the one thing left that can find the row.
  core_exec(db(), "UPDATE tags SET uuid = NULL WHERE id = 1");
  auto deleted = delete_node(db(), &index, request("tag", 1, ""), Journalling::none());
  ASSERT_TRUE(deleted) << deleted.error().reason;
  EXPECT_TRUE(deleted->deleted);
  EXPECT_FALSE(deleted->record);
  // A1 had parent 1 before; its parent is now NULL, which tags() prints as "-".
  EXPECT_EQ(tags(), "2 B -\n3 A1 -\n");
  EXPECT_FALSE(indexed(1));
  EXPECT_TRUE(indexed(3));
  EXPECT_EQ(journal_state(), "none");
  EXPECT_TRUE(history.current().records.empty());
}

// The index refuses to follow: the tag comes back from its tombstone, with
// its uuid, name, parent and child, as the index still has it.
TEST_F(NodeDeletion, WhenTheIndexCannotFollowTheWindowsDeleteTheTagIsPutBack) {
  // Parents are told by uuid, since a tag restored from a tombstone need not have its old id.
  auto tree = [&] {
    return testing::core_rows(db(),
                              "SELECT t.uuid || ' ' || t.name || ' ' || COALESCE(p.uuid, '-') FROM tags t "
                              "LEFT JOIN tags p ON p.id = t.parent_id ORDER BY t.uuid");
  };
  const std::string before = tree();
  ASSERT_NE(before.find(" A -"), std::string::npos);
  {
    // The braces drop the access and the lock before delete_node works on the same index.
    auto access = index.read();
    auto tags = access->parts().tag_index.lock();
    ASSERT_TRUE(tags);
    tags->poison_for_tests();
  }
  auto deleted = delete_node(db(), &index, request("tag", 1, ""), Journalling::none());
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().stage, NodeDeleteStage::Index);
  EXPECT_EQ(tree(), before) << "the catalogue has the tag the index kept";
  EXPECT_EQ(journal_state(), "none");
}

}  // namespace
}  // namespace orvane::domain::mutation
