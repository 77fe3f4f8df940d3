// A key a changing tool does not declare is refused before anything runs,
// also inside the records it takes at any depth (the collection record of
// `orvane_collect`, batch and organize ops, badge numbers, search fields),
// where a misspelt key would otherwise fall back to a default and change more
// than was asked for. Reading tools let unknown keys pass, but for the tree
// read in parts, whose reply names the keys of the next call.
#include "search_harness.h"

namespace orvane::mcp_tools::testing {
namespace {

using Json = json::Json;

TEST_F(SearchToolsTest, AMisspeltKeyOfAChangingToolRefusesTheCallWithNothingChanged) {
  number_trees();
  const std::string kicks = search(R"({"queries":["kick"]})")["result_handle"].get<std::string>();
  ASSERT_TRUE(call("orvane_collect", Json{{"collections", Json::array({Json{{"name", "Base"}, {"from_handle", kicks}}})}}).ok);
  number_trees();
  const Json base = tree_ref(domain::change_events::OpIndexTree::Collection, "list#" + list_uuid(1));
  const auto lists_before = count("SELECT COUNT(*) FROM lists");
  const auto step_before = history->current().generation;
  const Json kick_tag = Json::array({1});
  const std::string in_batch_op =
      "expected one of `collection_id`, `collection_index`, `op`, `order`, `order_by`, `positions`, `rating`, "
      "`result_handle`, `scope_index`, `tag_ids`, `tag_index`, `take_top`";
  struct Case {
    const char* tool;
    Json args;
    std::string refusal;
  };
  const Case cases[] = {
      {"orvane_collect",
       Json{{"collections", Json::array({Json{{"name", "Five"}, {"from_handle", kicks}, {"take_tpo", 5}}})}},
       "failed to deserialize parameters: unknown field `collections[0].take_tpo`, expected one of `from_handle`, `name`, `order`, "
       "`order_by`, `take_top`"},
      {"orvane_collect",
       Json{{"collections", Json::array({Json{{"name", "Five"}, {"from_handle", kicks}}})}, {"parent", "x"}},
       "failed to deserialize parameters: unknown field `parent`, expected one of `collections`, "
       "`parent_folder_index`, `parent_folder_name`"},
      {"orvane_smart_create",
       Json{{"name", "Loud"}, {"queries", Json::array({"kick"})}, {"search_fields", Json{{"filename", true}}}},
       "failed to deserialize parameters: unknown field `search_fields.filename`, expected one of `artist`, `description`, "
       "`fileName`, `folderPath`, `genre`, `title`, `ucs`"},
      {"orvane_rating_set", Json{{"result_handle", kicks}, {"rating", 5}, {"dry_run", true}},
       "failed to deserialize parameters: unknown field `dry_run`, expected one of "},
      // One level down: a batch op, the badge numbers, an organize op.
      {"orvane_batch",
       Json{{"ops", Json::array({Json{{"op", "tag_apply"}, {"result_handle", kicks}, {"tag_ids", kick_tag},
                                      {"take_tops", 3}}})}},
       "failed to deserialize parameters: unknown field `ops[0].take_tops`, " + in_batch_op},
      {"orvane_batch",
       Json{{"ops", Json::array({Json{{"op", "rating_set"}, {"result_handle", kicks}, {"rating", 2},
                                      {"dry_run", true}}})}},
       "failed to deserialize parameters: unknown field `ops[0].dry_run`, " + in_batch_op},
      {"orvane_batch",
       Json{{"ops", Json::array({Json{{"op", "rating_set"}, {"rating", 2},
                                      {"scope_index", Json::array({Json{{"tree", "library"}, {"index", "1"},
                                                                        {"dry_run", true}}})}}})}},
       "failed to deserialize parameters: unknown field `ops[0].scope_index[0].dry_run`, expected `index` or `tree`"},
      {"orvane_rating_set",
       Json{{"scope_index", Json::array({Json{{"tree", "library"}, {"index", "1"}, {"dry_run", true}}})},
            {"rating", 5}},
       "failed to deserialize parameters: unknown field `scope_index[0].dry_run`, expected `index` or `tree`"},
      {"orvane_collection_organize",
       Json{{"ops", Json::array({Json{{"op", "rename"}, {"target", base["index"]}, {"new_name", "Renamed"},
                                      {"dry_run", true}}})}},
       "failed to deserialize parameters: unknown field `ops[0].dry_run`, expected one of `bit_depths`, `by`, "},
      {"orvane_collection_organize",
       Json{{"ops", Json::array({Json{{"op", "rename"}, {"target", base["index"]}, {"new_name", "Renamed"},
                                      {"search_fields", Json{{"filename", true}}}}})}},
       "failed to deserialize parameters: unknown field `ops[0].search_fields.filename`, expected one of `artist`, "
       "`description`, `file_name`, "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    Answer a = call(c.tool, c.args);
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.message.rfind(c.refusal, 0), 0u) << a.message;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM lists"), lists_before) << "no collection was made";
  EXPECT_EQ(count("SELECT COUNT(*) FROM lists WHERE name = 'Base'"), 1) << "the collection kept its name";
  EXPECT_EQ(history->current().generation, step_before) << "no change was journalled";
  EXPECT_EQ(search(R"({"queries":["kick"],"min_rating":2})")["total_count"], 6) << "no rating was written";

  // The same calls spelt right run.
  Answer made = call("orvane_collect", Json{{"collections", Json::array({Json{{"name", "Five"}, {"from_handle", kicks},
                                                                              {"take_top", 5}}})}});
  ASSERT_TRUE(made.ok) << made.message;
  EXPECT_EQ(made.reply["created"][0]["item_count"], 5);
  // A reading tool still lets an unknown key pass.
  EXPECT_TRUE(call("orvane_search", Json{{"queries", Json::array({"kick"})}, {"verbose", true}}).ok);
}

// A client that sends a part's own continue_after_index back as the key is
// told so, rather than answered the first part again for ever.
TEST_F(SearchToolsTest, AKeyTheTreeInPartsDoesNotKnowIsRefusedByName) {
  number_trees();
  Answer a = call("orvane_collection_tree", Json{{"continue_after_index", "5"}, {"tree_revision", "x"}});
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.code, -32602);
  EXPECT_EQ(a.message, "failed to deserialize parameters: unknown field `continue_after_index`, expected one of "
                       "`after_index`, `include_counts`, `scope_index`, `tree_revision`");
}

// An optional field whose schema takes no null, given null, is refused by name.
TEST_F(SearchToolsTest, ANullWhereTheSchemaTakesNoneIsRefusedByName) {
  number_trees();
  const std::string kicks = search(R"({"queries":["kick"]})")["result_handle"].get<std::string>();
  struct Case {
    const char* tool;
    Json args;
    std::string refusal;
  };
  const Case cases[] = {
      {"orvane_tag_apply", Json{{"tag_ids", nullptr}, {"tag_index", {"1"}}, {"result_handle", kicks}},
       "failed to deserialize parameters: invalid type: null, expected a sequence (field `tag_ids`)"},
      {"orvane_tag_remove", Json{{"tag_ids", nullptr}, {"tag_index", {"1"}}, {"result_handle", kicks}},
       "failed to deserialize parameters: invalid type: null, expected a sequence (field `tag_ids`)"},
      {"orvane_collection_tree", Json{{"include_counts", nullptr}},
       "failed to deserialize parameters: invalid type: null, expected a boolean (field `include_counts`)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    Answer a = call(c.tool, c.args);
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.message, c.refusal);
  }
}

}  // namespace
}  // namespace orvane::mcp_tools::testing
