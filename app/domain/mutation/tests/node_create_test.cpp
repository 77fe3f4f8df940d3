/*
 * Checks create_node with first members: a plain collection takes them when the call is not
 * journalled, while journalled calls, smart collections and folders are refused with nothing
 * written. Lists and members are read back by SQL, and the undo history must stay empty after a
 * refusal.
 */
#include "domain_mutation/node_create.h"

#include <gtest/gtest.h>

#include "domain_collections/collections.h"
#include "mutation_fixture.h"

namespace orvane::domain::mutation {
namespace {

using testing::MutationTest;

class NodeCreation : public MutationTest {
 protected:
  std::string lists() {
    return testing::core_rows(db(), "SELECT name || ' ' || kind FROM lists WHERE kind IN ('collection', 'smart') "
                                    "ORDER BY id");
  }
  std::string members(const std::string& name) {
    return testing::core_rows(db(), "SELECT i.library_id || ':' || i.file_id || '@' || i.position FROM list_items i "
                                    "JOIN lists l ON l.id = i.list_id WHERE l.name = '" + name +
                                    "' ORDER BY i.position");
  }
  NodeCreateRequest with_members(std::string kind, std::optional<std::string> query = std::nullopt) {
    NodeCreateRequest r;
    r.kind = std::move(kind);
    // A fresh uuid for each request, so the requests in one table of cases do not share one.
    r.uuid = collections::new_node_uuid();
    r.name = "Picked";
    r.query = std::move(query);
    // The third entry repeats the first. Places are 1024 apart, so the entries would get 1024,
    // 2048, 3072 and 4096; the repeat is skipped and 3072 stays unused.
    r.members = {{1, 2}, {2, 1}, {1, 2}, {1, 3}};
    return r;
  }
};

TEST_F(NodeCreation, APlainCollectionTakesItsFirstMembersInTheSameWrite) {
  auto created = create_node(db(), &index, with_members("collection"), Journalling::none());
  ASSERT_TRUE(created) << created.error().reason;
  EXPECT_EQ(members("Picked"), "1:2@1024\n2:1@2048\n1:3@4096\n")
      << "in the order given; a repeat is left out but uses up its place";
}

TEST_F(NodeCreation, FirstMembersAreRefusedWhereTheyCouldNotBeUndoneOrHeld) {
  const std::string before = lists();
  struct Case {
    const char* name;
    NodeCreateRequest request;
    bool journalled;
  };
  // The smart case also has kind "collection"; it is the query that makes it smart. Only the first
  // case is journalled, and it differs from the successful test above in nothing else.
  const Case cases[] = {
      {"journalled", with_members("collection"), true},
      {"smart collection", with_members("collection", R"({"all":[{"q":"rain"}]})"), false},
      {"collection folder", with_members("collection_folder"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto created = create_node(db(), &index, c.request,
                               c.journalled ? Journalling::own_change(history) : Journalling::none());
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().stage, NodeCreateStage::Write);
    EXPECT_EQ(lists(), before) << "nothing written";
    EXPECT_TRUE(history.current().records.empty());
  }
}

}  // namespace
}  // namespace orvane::domain::mutation
