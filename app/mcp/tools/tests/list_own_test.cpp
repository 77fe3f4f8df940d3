// orvane_collection_list_own: only what the assistant made and still exists,
// under the names it gave, with parents only when they are its own too.
#include "mcp_tools/own_registry.h"
#include "tree_tools_fixture.h"

namespace orvane::mcp_tools::testing {
namespace {

using infra::database::testing::core_exec;

class ListOwn : public TreeToolsTest {};

TEST_F(ListOwn, ListsOnlyOwnNodesThatStillExist) {
  EXPECT_EQ(call("orvane_collection_list_own").text, R"({"collections":[],"folders":[]})");
  core_exec(
      db(),
      "INSERT INTO list_folders (id, uuid, name, parent_folder_id, sort_order, created_at) VALUES "
      "(1, 'mine', 'Mine', NULL, 0, 0), (2, 'users', 'Users', NULL, 1, 0)");
  core_exec(
      db(),
      "INSERT INTO lists (id, uuid, kind, name, parent_folder_id, locked, sort_order, created_at, "
      "updated_at) VALUES (30, 'c30', 'collection', 'renamed in app', 1, 1, 0, 0, 0), "
      "(31, 'c31', 'collection', 'x', 2, 0, 1, 0, 0), (32, 'other', 'collection', 'reused', NULL, "
      "0, 2, 0, 0)");
  core_exec(db(),
            "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES (30, "
            "1, 1, 0, 0)");
  auto own = shared_own_registry(app);
  own->register_own_folder(1, "mine", "Mine");
  own->register_own_collection(30, "c30", "Given");
  own->register_own_collection(31, "c31", "In the user's folder");
  own->register_own_collection(32, "gone", "Deleted, id reused");
  auto got = call("orvane_collection_list_own", R"({"ignored": true})");
  ASSERT_TRUE(got.ok) << got.text;
  EXPECT_EQ(
      got.text,
      R"({"collections":[{"id":30,"name":"Given","item_count":1,"parent_folder_id":1,"locked":true,"smart":false},)"
      R"({"id":31,"name":"In the user's folder","item_count":0,"parent_folder_id":null,"locked":false,"smart":false}],)"
      R"("folders":[{"id":1,"name":"Mine","parent_folder_id":null}]})");
  EXPECT_EQ(activity().back().detail, "2 collections / 1 folders");
}

// A collection of ours deleted, and its row id then given to one of the
// user's: the id names the user's collection now, which the assistant may
// neither count as its own nor be told "no longer exists" about.
TEST_F(ListOwn, AUserNodeOnAnIdOursLeftIsNotOurs) {
  auto own = shared_own_registry(app);
  own->register_own_collection(32, "gone", "Deleted, id reused");
  EXPECT_TRUE(own->is_own_collection(32));
  core_exec(db(),
            "INSERT INTO lists (id, uuid, kind, name, parent_folder_id, locked, sort_order, created_at, "
            "updated_at) VALUES (32, 'users', 'collection', 'Theirs', NULL, 0, 0, 0, 0)");
  ASSERT_TRUE(call("orvane_collection_list_own").ok);
  EXPECT_FALSE(own->is_own_collection(32));
  EXPECT_FALSE(own->own_collection_uuid(32));
  auto refused = call("orvane_collection_rename", R"({"id": 32, "new_name": "Mine now"})");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text.rfind("this id was not created by MCP in this app session", 0), 0u) << refused.text;
  EXPECT_EQ(domain::mutation::testing::core_rows(db(), "SELECT name FROM lists WHERE id = 32"), "Theirs\n");
}

// Tags 1 (A) and 3 (A1 below A) of the catalogue seed as if the assistant had
// made them; 2 was recorded under a uuid the row no longer has.
TEST_F(ListOwn, TagsInIdOrderWithTheirCurrentParent) {
  EXPECT_EQ(call("orvane_tag_list_own").text, R"({"tags":[]})");
  EXPECT_EQ(activity().back().detail, "0 tags");
  auto own = shared_own_registry(app);
  own->register_own_tag(3, "t3", std::string("child\tname"));
  own->register_own_tag(1, "t1", "Root");
  own->register_own_tag(2, "replaced", "Gone");
  auto got = call("orvane_tag_list_own");
  ASSERT_TRUE(got.ok) << got.text;
  EXPECT_EQ(got.text, R"({"tags":[{"id":1,"name":"Root","parent_tag_id":null,"attached_files":0},)"
                      R"({"id":3,"name":"child name","parent_tag_id":1,"attached_files":0}]})");
  EXPECT_EQ(activity().back().detail, "2 tags");
}

}  // namespace
}  // namespace orvane::mcp_tools::testing
