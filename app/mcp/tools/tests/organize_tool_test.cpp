// orvane_collection_organize through the engine: applied and refused plans,
// the entry refusals, the shared shutdown refusal and one undo step.
#include <functional>

#include "test_support/name_spellings.h"
#include "tree_tools_fixture.h"

namespace orvane::mcp_tools::testing {
namespace {

using domain::mutation::testing::core_rows;
using infra::database::testing::core_exec;

// Fixture that gives each test a root folder with id 1, plus the tree numbers of that folder and
// of collection 10, so plans can address both by number.
class OrganizeTool : public TreeToolsTest {
 protected:
  // The folder row has to exist before the trees are numbered, and the numbers have to exist
  // before they are looked up. Moving the insert below the numbering would leave the folder
  // without a number.
  void SetUp() override {
    TreeToolsTest::SetUp();
    core_exec(db(),
              "INSERT INTO list_folders (id, uuid, name, parent_folder_id, sort_order, created_at) "
              "VALUES "
              "(1, 'f1', 'Folder', NULL, 0, 0)");
    number_trees();
    coll = number_of("list#c10");
    folder = number_of("lfolder#f1");
  }
  // Snapshot of each list as "name<parent id", with "-" for a list at the root, in id order. Two
  // snapshots are equal only if no list was added, removed, renamed or moved to another folder.
  std::string names() {
    return core_rows(
        db(), "SELECT name || '<' || COALESCE(parent_folder_id, '-') FROM lists ORDER BY id");
  }
  // The text is pasted into the arguments as it is, so ops must be a complete JSON array, brackets
  // included.
  ToolCall organize(const std::string& ops) {
    return call("orvane_collection_organize", R"({"ops": )" + ops + "}");
  }

  // Tree numbers held as text, because plans write them between quotes. They are those of the
  // numbering done in set-up; a test that numbers the trees again should look its numbers up anew.
  std::string coll, folder;
};

TEST_F(OrganizeTool, AnAppliedPlanIsOneUndoStep) {
  const std::string before = names();
  // Both operations name the collection by the number it had before the plan, so the move also
  // shows that the rename ahead of it does not disturb the target.
  auto got = organize(R"([{"op": "rename", "target": ")" + coll + R"(", "new_name": "Renamed"},
                          {"op": "move", "target": ")" +
                      coll + R"(", "new_parent": ")" + folder + R"("}])");
  ASSERT_TRUE(got.ok) << got.text;
  EXPECT_EQ(got.reply["ok"], true);
  EXPECT_EQ(got.reply["applied_ops"], 2);
  EXPECT_EQ(got.reply["undo_available"], true);
  EXPECT_EQ(got.reply["results"][0]["op"], "rename");
  EXPECT_EQ(got.reply["results"][0]["applied_name"], "Renamed");
  EXPECT_FALSE(got.reply.contains("failed_op"));
  EXPECT_FALSE(got.reply.contains("code"));
  EXPECT_FALSE(got.reply.contains("hint"));
  EXPECT_EQ(activity().back().detail, "organize 2 ops 適用 / undo=true");
  // One row shows both operations: the new name comes from the rename, and the 1 after "<" is the
  // id of the folder it was moved into.
  EXPECT_NE(names().find("Renamed<1"), std::string::npos) << names();
  EXPECT_FALSE(host->payloads("data-changed").empty());

  auto undone = call("orvane_undo");
  ASSERT_TRUE(undone.ok) << undone.text;
  // A single undo has to give back the name and the parent together; had each operation been its
  // own step, the name or the parent would still differ here.
  EXPECT_EQ(names(), before);
}

// A plan numbers a name the tree already has in any writing of it, as the
// catalogue's own rule holds it, for a new collection, a new folder and a
// rename alike.
TEST_F(OrganizeTool, APlanNumbersANameTheTreeHasInAnyWriting) {
  // The rows inserted below are not part of the plan and stay for later passes, so each pass needs
  // an id, and a uuid made from it, not used before.
  int id = 40;
  for (const auto& p : orvane::testing::kSameNameSpellings) {
    SCOPED_TRACE(p.other);
    const std::string n = std::to_string(id++);
    core_exec(db(), "INSERT INTO lists (id, uuid, kind, name, created_at, updated_at) VALUES (" + n + ", 'l" + n +
                        "', 'collection', '" + p.taken + "', 0, 0)");
    core_exec(db(), "INSERT INTO list_folders (id, uuid, name, parent_folder_id, sort_order, created_at) VALUES (" + n +
                        ", 'f" + n + "', '" + p.taken + "', NULL, " + n + ", 0)");
    // Rows written straight to the database get no number by themselves, so the trees are numbered
    // again in each pass, and the rename below asks for its number afresh instead of using coll.
    number_trees();
    const std::string other = p.other;
    auto got = organize(R"([{"op": "create_collection", "ref": "n1", "name": ")" + other + R"(", "parent": null},
                            {"op": "create_folder", "ref": "n2", "name": ")" + other + R"(", "parent": null},
                            {"op": "rename", "target": ")" + number_of("list#c10") + R"(", "new_name": ")" + other + R"("}])");
    ASSERT_TRUE(got.ok) << got.text;
    ASSERT_EQ(got.reply["ok"], true) << got.text;
    EXPECT_EQ(got.reply["results"][0]["applied_name"], other + " (1)");
    EXPECT_EQ(got.reply["results"][1]["applied_name"], other + " (1)");
    // Collections share one run of numbers within the plan. The taken name pushes the new
    // collection to " (1)", which in turn pushes the rename to " (2)". The new folder also gets "
    // (1)", so folders are counted apart from collections.
    EXPECT_EQ(got.reply["results"][2]["applied_name"], other + " (2)");
    // Takes back all three operations, so the next pass again starts with collection 10 under its
    // own name.
    ASSERT_TRUE(call("orvane_undo").ok);
  }
}

TEST_F(OrganizeTool, RefusedPlansChangeNothingAndAreRecordedAsAnswered) {
  struct Case {
    std::string name;
    std::string ops;
    // Counted from 1, as the reply gives it: the unknown kind in third place is 3, not 2.
    int failed_op;
    std::string code;
    bool hint;
  };
  const std::string rename = R"({"op": "rename", "target": ")" + coll + R"(", "new_name": "X"})";
  // The first case puts two good renames ahead of the bad operation, so an engine that applied
  // operations as it checked them would be caught by the names() comparison.
  const Case cases[] = {
      {"unknown kind third", "[" + rename + ", " + rename + R"(, {"op": "explode"}])", 3,
       "invalid_arguments", true},
      {"delete without token", R"([{"op": "delete", "target": ")" + coll + R"("}])", 1,
       "token_required", false},
      {"unknown number", R"([{"op": "rename", "target": "999", "new_name": "X"}])", 1, "not_found",
       false},
      {"create without ref", R"([{"op": "create_folder", "name": "N"}])", 1, "invalid_arguments",
       true},
  };
  const std::string before = names();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = organize(c.ops);
    // A refused plan is still an answered call: the refusal is in the reply's own "ok", not in a
    // JSON-RPC error.
    ASSERT_TRUE(got.ok) << got.text;
    EXPECT_EQ(got.reply["ok"], false);
    EXPECT_TRUE(got.reply["results"].empty());
    EXPECT_EQ(got.reply["applied_ops"], 0);
    EXPECT_EQ(got.reply["undo_available"], false);
    EXPECT_EQ(got.reply["failed_op"], c.failed_op);
    EXPECT_EQ(got.reply["code"], c.code);
    EXPECT_EQ(got.reply.contains("hint"), c.hint);
    EXPECT_EQ(names(), before);
    EXPECT_TRUE(activity().back().ok);
    // The operation count is worked out from failed_op: the case failing at 3 holds three
    // operations and the others hold one. A new case that does not fit this needs a count of its
    // own.
    EXPECT_EQ(activity().back().detail, "organize " + std::to_string(c.failed_op == 3 ? 3 : 1) +
                                            " ops 検証失敗 (op " + std::to_string(c.failed_op) +
                                            ")");
  }
}

TEST_F(OrganizeTool, EntryRefusals) {
  std::string many = "[";
  // Builds 201 operations, one over the limit of 200. The comma goes before each element but the
  // first, which keeps the array well formed.
  for (int i = 0; i < 201; ++i)
    many += std::string(i ? "," : "") + R"({"op": "rename", "target": ")" + coll +
            R"(", "new_name": "X"})";
  many += "]";
  struct Case {
    std::string name;
    std::string arguments;
    int code;
    // Only the beginning is compared, since the deserialization messages go on with details that
    // are not pinned here.
    std::string starts;
  };
  const Case cases[] = {
      {"no ops", R"({"ops": []})", -32602, "ops must contain at least 1 operation."},
      {"201 ops", R"({"ops": )" + many + "}", -32602,
       "ops accepts at most 200 operations per call."},
      {"ops missing", "{}", -32602, "failed to deserialize parameters: "},
      {"op missing", R"({"ops": [{"target": "1"}]})", -32602, "failed to deserialize parameters: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = call("orvane_collection_organize", c.arguments);
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.code, c.code);
    // rfind with position 0 can match only at the very start, so this is a "starts with" test.
    EXPECT_EQ(got.text.rfind(c.starts, 0), 0u) << got.text;
  }
  // The operation index off: numbers are refused, a Scratch-only plan passes that check.
  op_index->enabled = false;
  auto off = organize(R"([{"op": "rename", "target": ")" + coll + R"(", "new_name": "X"}])");
  EXPECT_EQ(off.code, -32602);
  EXPECT_EQ(off.text.rfind("op-index-disabled: ", 0), 0u) << off.text;
  // Only the absence of the switched-off message is checked; whether the sort itself succeeds is
  // left open.
  auto scratch = organize(
      R"([{"op": "sort_items", "system_collection": "scratch", "by": "file_name", "order": "asc"}])");
  EXPECT_EQ(scratch.text.find("op-index-disabled"), std::string::npos) << scratch.text;
}

// A key a smart_update op's condition row or its value does not declare
// refuses the plan before anything runs, in the op's named and positional
// forms alike; spelt right, the same op changes the rule.
TEST_F(OrganizeTool, AnUndeclaredKeyInAConditionRowRefusesThePlan) {
  core_exec(db(),
            "INSERT INTO lists (id, uuid, kind, name, query, sort_order, created_at, updated_at) VALUES "
            "(60, 's60', 'smart', 'Rules', '{\"version\":2,\"query\":\"rain\",\"conditions\":[]}', 9, 0, 0)");
  number_trees();
  const std::string smart = number_of("list#s60");
  // Reads the stored rule text anew at each call, so it can be compared with the copy taken before
  // the plans ran.
  auto rule = [this] { return core_rows(db(), "SELECT query FROM lists WHERE id = 60"); };
  const std::string before = rule();
  using Form = std::function<json::Json(const json::Json&)>;
  const Form named = [&](const json::Json& row) {
    return json::Json{{"op", "smart_update"}, {"target", smart}, {"conditions", json::Json::array({row})}};
  };
  // The positional form finds fields by place: the operation, the target, twelve nulls for fields
  // left out, then the conditions as the fifteenth element. A change to the field order ahead of
  // the conditions needs a matching change here.
  const Form positional = [&](const json::Json& row) {
    json::Json op = json::Json::array({"smart_update", smart});
    for (int i = 0; i < 12; ++i) op.push_back(nullptr);
    op.push_back(json::Json::array({row}));
    return op;
  };
  struct Typo {
    const char* row;
    const char* key;
  } typos[] = {
      {R"({"field":"rating","operator":"gte","value":{"type":"number","value":2},"dry_run":true})", "conditions[0].dry_run"},
      {R"({"field":"rating","operator":"gte","value":{"type":"number","value":2,"dry_run":true}})",
       "conditions[0].value.dry_run"},
  };
  for (const Form& form : {named, positional}) {
    for (const auto& typo : typos) {
      const json::Json op = form(json::Json::parse(typo.row));
      SCOPED_TRACE(op.dump());
      auto got = organize("[" + op.dump() + "]");
      // An undeclared key fails while the arguments are being read, so the whole call is an error,
      // unlike a plan that is read but fails its checks.
      EXPECT_FALSE(got.ok);
      // Named by where it is in the op, whichever form the op takes.
      const std::string named = "failed to deserialize parameters: unknown field `";
      EXPECT_EQ(got.text.rfind(named, 0), 0u) << got.text;
      EXPECT_NE(got.text.find(std::string(typo.key) + "`, "), std::string::npos) << got.text;
      EXPECT_EQ(rule(), before);
    }
  }
  const auto spelt_right = json::Json::parse(R"({"field":"rating","operator":"gte","value":{"type":"number","value":2}})");
  // The control for the refusals above: the same row without the extra key reaches the rule, which
  // shows that the twelve nulls put the conditions in the right place.
  auto right = organize("[" + positional(spelt_right).dump() + "]");
  ASSERT_TRUE(right.ok) << right.text;
  EXPECT_NE(rule().find(R"("field":"rating")"), std::string::npos) << rule();
}

// A smart_update whose rule would hold more condition rows than a person
// writes fails the plan's checks; nothing of the plan is applied.
TEST_F(OrganizeTool, ASmartUpdateBeyondTheRuleBoundRefusesThePlan) {
  core_exec(db(),
            "INSERT INTO lists (id, uuid, kind, name, query, sort_order, created_at, updated_at) VALUES "
            "(60, 's60', 'smart', 'Rules', '{\"version\":2,\"query\":\"rain\",\"conditions\":[]}', 9, 0, 0)");
  number_trees();
  const std::string smart = number_of("list#s60");
  auto rule = [this] { return core_rows(db(), "SELECT query FROM lists WHERE id = 60"); };
  const std::string before = rule();
  // Builds a rename followed by a smart_update with n rows. The rename is valid and comes first,
  // so a partly applied plan would show up as a changed collection name.
  auto update = [&](int n) {
    json::Json rows = json::Json::array();
    for (int i = 0; i < n; ++i)
      rows.push_back({{"field", "size"}, {"operator", "gt"}, {"value", {{"type", "number"}, {"value", i}}}});
    json::Json rename = {{"op", "rename"}, {"target", coll}, {"new_name", "Renamed"}};
    return "[" + rename.dump() + "," + json::Json{{"op", "smart_update"}, {"target", smart}, {"conditions", rows}}.dump() + "]";
  };
  // 201 rows is one past the limit. The arguments can still be read, so the call succeeds and the
  // plan is refused at its second operation.
  auto refused = organize(update(201));
  ASSERT_TRUE(refused.ok) << refused.text;
  EXPECT_EQ(refused.reply["ok"], false) << refused.text;
  EXPECT_EQ(refused.reply["failed_op"], 2) << refused.text;
  EXPECT_EQ(refused.reply["code"], "invalid_arguments") << refused.text;
  EXPECT_EQ(refused.reply["hint"],
            "too many condition rows (201, max 200); combine values into fewer rows or split the smart collection")
      << refused.text;
  EXPECT_EQ(rule(), before);
  EXPECT_EQ(core_rows(db(), "SELECT name FROM lists WHERE id = 10"), "Coll\n") << "nothing of the plan was applied";
  // The same plan with exactly 200 rows is accepted, so the limit is inclusive and the refusal
  // above came from the row count alone.
  auto taken = organize(update(200));
  ASSERT_TRUE(taken.ok) << taken.text;
  EXPECT_EQ(taken.reply["ok"], true) << taken.text;
}

// Shutdown is refused as by every other changing tool, before the engine runs.
TEST_F(OrganizeTool, ShutdownUsesTheFramesRefusal) {
  exiting = true;
  auto got = organize(R"([{"op": "rename", "target": ")" + coll + R"(", "new_name": "X"}])");
  EXPECT_EQ(got.code, -32603);
  EXPECT_EQ(got.text, mcp::kShutdownRefusal);
  // Unlike a plan that fails its checks, a call refused for shutdown leaves no activity entry.
  EXPECT_TRUE(activity().empty());
}

TEST_F(OrganizeTool, TheSchemaIsTheEnginesUnderDefs) {
  const auto& schema = *deps->catalog->at("orvane_collection_organize").input_schema;
  EXPECT_EQ(schema["title"], "OrganizeArgs");
  EXPECT_EQ(schema["$schema"], "https://json-schema.org/draft/2020-12/schema");
  EXPECT_TRUE(schema["$defs"].contains("OrganizeOpArgs"));
  EXPECT_TRUE(schema["$defs"].contains("SearchFieldsPatch"));
  EXPECT_FALSE(schema.contains("definitions"));
  EXPECT_EQ(schema["properties"]["ops"]["items"]["$ref"], "#/$defs/OrganizeOpArgs");
  // Searches the whole schema text, because a reference left in the old form deep inside a nested
  // type would escape the check of the single "$ref" above.
  EXPECT_EQ(schema.dump().find("#/definitions/"), std::string::npos);
}

}  // namespace
}  // namespace orvane::mcp_tools::testing
