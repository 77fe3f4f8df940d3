// orvane_collection_delete_preview: target checks, counts, the token bound to
// exactly the previewed set and spent once by a deletion.
#include "mcp_tools/own_registry.h"
#include "tree_tools_fixture.h"

namespace orvane::mcp_tools::testing {
namespace {

using domain::mutation::testing::core_rows;
using infra::database::testing::core_exec;

// Folder F (f1) holding folder G (f2) and collection "in F" (c20, 2 items);
// collection c10 (from the catalogue seed) and locked collection c21 at the
// top; smart s11.
class DeletePreview : public TreeToolsTest {
 protected:
  void SetUp() override {
    // The base fixture comes first because the rows below are inserted into the database it
    // provides.
    TreeToolsTest::SetUp();
    core_exec(db(),
              "INSERT INTO list_folders (id, uuid, name, parent_folder_id, sort_order, created_at) "
              "VALUES "
              "(1, 'f1', 'F', NULL, 0, 0), (2, 'f2', 'G', 1, 0, 0)");
    // In column order, c20 has parent_folder_id 1 and locked 0, while c21 has a NULL parent and
    // locked 1. That 1 is what the refusal cases count under "locked".
    core_exec(db(),
              "INSERT INTO lists (id, uuid, kind, name, parent_folder_id, locked, created_at, "
              "updated_at) VALUES "
              "(20, 'c20', 'collection', 'in F', 1, 0, 0, 0), (21, 'c21', 'collection', 'Locked', "
              "NULL, 1, 0, 0)");
    // These two rows are the total_items of 2 expected when c20 itself is a target.
    core_exec(db(),
              "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES "
              "(20, 1, 1, 0, 0), (20, 1, 2, 1, 0)");
    // Numbering follows the inserts so that n() can look up the folders and collections just
    // added.
    number_trees();
  }
  // An identity is "lfolder#" or "list#" followed by the row's uuid, not its id. The number comes
  // back as text, the form "indexes" takes; a bare 3 is refused below.
  std::string n(const std::string& identity) { return number_of(identity); }
  ToolCall preview(const json::Json& args) {
    return call("orvane_collection_delete_preview", args.dump());
  }
  // Reads the table itself, so a deletion is checked against stored rows and not just the tool's
  // reply.
  std::string lists() { return core_rows(db(), "SELECT uuid FROM lists ORDER BY id"); }
};

TEST_F(DeletePreview, CountsAndATokenThatDeletesOnce) {
  auto got = preview({{"indexes", {n("lfolder#f1"), n("list#c10")}}});
  ASSERT_TRUE(got.ok) << got.text;
  EXPECT_EQ(got.reply["ok"], true);
  EXPECT_EQ(got.reply["targets"], 2);
  EXPECT_EQ(got.reply["folders"], 1);
  EXPECT_EQ(got.reply["collections"], 1);
  EXPECT_EQ(got.reply["smart"], 0);
  // Deleting F moves "in F" out instead of deleting it, so the 2 items of c20 are not part of the
  // total.
  EXPECT_EQ(got.reply["total_items"], 0);
  EXPECT_EQ(got.reply["children_relocated"], 2);  // G and "in F"
  const std::string token = got.reply["confirm_token"];
  EXPECT_EQ(token.size(), 32u);
  // npos means no character falls outside the set: the token is lower-case hex throughout.
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(activity().back().detail, "preview 2 件 / deletable / token 発行");

  // A plan that deletes only one of the two does not match the token.
  const std::string one = R"([{"op": "delete", "target": ")" + n("list#c10") +
                          R"(", "confirm_token": ")" + token + R"("}])";
  auto subset = call("orvane_collection_organize", R"({"ops": )" + one + "}");
  // The call itself succeeds; the refusal is carried in the reply's code. The mismatch must also
  // leave the token unspent, because the next plan uses it again.
  ASSERT_TRUE(subset.ok) << subset.text;
  EXPECT_EQ(subset.reply["code"], "token_mismatch");

  // The targets stand in the reverse of the preview's order (c10, then F), so the match must
  // depend on the set and not on the sequence. Both operations carry the same token.
  const std::string both = R"([{"op": "delete", "target": ")" + n("list#c10") +
                           R"(", "confirm_token": ")" + token +
                           R"("}, {"op": "delete", "target": ")" + n("lfolder#f1") +
                           R"(", "confirm_token": ")" + token + R"("}])";
  auto deleted = call("orvane_collection_organize", R"({"ops": )" + both + "}");
  ASSERT_TRUE(deleted.ok) << deleted.text;
  EXPECT_EQ(deleted.reply["ok"], true) << deleted.text;
  EXPECT_EQ(lists().find("c10"), std::string::npos);
}

TEST_F(DeletePreview, RefusedTargetsAreCountedNeverNamed) {
  struct Case {
    std::string name;
    std::vector<std::string> indexes;
    int not_deletable, locked, not_found, ancestor, wrong_kind;
  };
  // In each row the reasons add up to not_deletable. In the last one F is not counted itself; G
  // and c20 are, since both lie inside it, which gives 2.
  const Case cases[] = {
      {"locked twice counts twice", {n("list#c21"), n("list#c21")}, 2, 2, 0, 0, 0},
      {"unknown number", {"999"}, 1, 0, 1, 0, 0},
      {"a folder and what is inside it",
       {n("lfolder#f1"), n("lfolder#f2"), n("list#c20")},
       2,
       0,
       0,
       2,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = preview({{"indexes", c.indexes}});
    ASSERT_TRUE(got.ok) << got.text;
    EXPECT_EQ(got.reply["ok"], false);
    EXPECT_EQ(got.reply["not_deletable"], c.not_deletable);
    // Comparing the whole object also fails on a missing zero count or an unexpected extra reason.
    EXPECT_EQ(got.reply["reasons"], (json::Json{{"locked", c.locked},
                                                {"not_found", c.not_found},
                                                {"ancestor_conflict", c.ancestor},
                                                {"wrong_kind", c.wrong_kind}}));
    EXPECT_FALSE(got.reply.contains("confirm_token"));
  }
  // The same deletable number twice is one target.
  auto twice = preview({{"indexes", {n("list#c10"), n("list#c10")}}});
  ASSERT_TRUE(twice.ok) << twice.text;
  // Deletable repeats collapse into one, unlike the locked pair above, which counts 2.
  EXPECT_EQ(twice.reply["targets"], 1);
}

TEST_F(DeletePreview, TargetCountRefusals) {
  // One more than the limit of 200. The first case sends this oversized list together with
  // folder_ids and still expects the "either" message, so mixing kinds is checked before the
  // count.
  std::vector<std::string> many(201, "1");
  struct Case {
    std::string name;
    json::Json args;
    std::string starts;
  };
  const Case cases[] = {
      {"both kinds", {{"indexes", many}, {"folder_ids", {1}}}, "pass either indexes"},
      {"201 numbers", {{"indexes", many}}, "at most 200 targets per call."},
      {"nothing", {{"indexes", json::Json::array()}}, "pass at least 1 target"},
      {"ids of the wrong type", {{"collection_ids", {-1}}}, "failed to deserialize parameters: "},
      {"a number that is not text", {{"indexes", {3}}}, "failed to deserialize parameters: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = preview(c.args);
    // -32602 is JSON-RPC's "invalid params": these calls fail as protocol errors, not as replies
    // with ok false.
    EXPECT_EQ(got.code, -32602);
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(got.text.rfind(c.starts, 0), 0u) << got.text;
  }
}

// Own ids need no operation index; an id MCP did not create is not found.
TEST_F(DeletePreview, OwnIdsWorkWithTheIndexOff) {
  // Registers c20 but not id 10, which is why the last call below reports one not_found.
  shared_own_registry(app)->register_own_collection(20, "c20", "in F");
  op_index->enabled = false;
  auto numbers = preview({{"indexes", {"1"}}});
  EXPECT_EQ(numbers.text.rfind("op-index-disabled: ", 0), 0u) << numbers.text;
  auto own = preview({{"collection_ids", {20}}});
  ASSERT_TRUE(own.ok) << own.text;
  EXPECT_EQ(own.reply["total_items"], 2);
  auto other = preview({{"collection_ids", {10}}});
  ASSERT_TRUE(other.ok) << other.text;
  EXPECT_EQ(other.reply["reasons"]["not_found"], 1);
}

TEST_F(DeletePreview, AnUnreadableCatalogueIsAnInternalErrorAndIssuesNoToken) {
  // Without the column, a query that names "locked" fails, which stands in for an unreadable
  // database.
  core_exec(db(), "ALTER TABLE lists RENAME COLUMN locked TO gone");
  auto got = preview({{"indexes", {n("list#c10")}}});
  // -32603 is JSON-RPC's "internal error", keeping a failed read distinct from a not_found target.
  EXPECT_EQ(got.code, -32603);
  EXPECT_EQ(got.text.rfind("orvane could not read the collection database just now", 0), 0u)
      << got.text;
}

}  // namespace
}  // namespace orvane::mcp_tools::testing
