// A key a changing tool does not declare is refused before anything runs,
// also inside the records it takes (the collection record of `orvane_collect`, the smart tools'
// search fields), where a misspelt key would otherwise fall back to a default
// and change more than was asked for. Reading tools let unknown keys pass.
#include "search_harness.h"

namespace orvane::mcp_tools::testing {
namespace {

using Json = json::Json;

TEST_F(SearchToolsTest, AMisspeltKeyOfAChangingToolRefusesTheCallWithNothingChanged) {
  const std::string kicks = search(R"({"queries":["kick"]})")["result_handle"].get<std::string>();
  const auto lists_before = count("SELECT COUNT(*) FROM lists");
  struct Case {
    const char* tool;
    Json args;
    std::string refusal;
  };
  const Case cases[] = {
      {"orvane_collect",
       Json{{"collections", Json::array({Json{{"name", "Five"}, {"from_handle", kicks}, {"take_tpo", 5}}})}},
       "failed to deserialize parameters: unknown field `take_tpo`, expected one of `from_handle`, `name`, `order`, "
       "`order_by`, `take_top`"},
      {"orvane_collect",
       Json{{"collections", Json::array({Json{{"name", "Five"}, {"from_handle", kicks}}})}, {"parent", "x"}},
       "failed to deserialize parameters: unknown field `parent`, expected one of `collections`, "
       "`parent_folder_index`, `parent_folder_name`"},
      {"orvane_smart_create",
       Json{{"name", "Loud"}, {"queries", Json::array({"kick"})}, {"search_fields", Json{{"filename", true}}}},
       "failed to deserialize parameters: unknown field `filename`, expected one of `artist`, `description`, "
       "`fileName`, `folderPath`, `genre`, `title`, `ucs`"},
      {"orvane_rating_set", Json{{"result_handle", kicks}, {"rating", 5}, {"dry_run", true}},
       "failed to deserialize parameters: unknown field `dry_run`, expected one of "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    Answer a = call(c.tool, c.args);
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.message.rfind(c.refusal, 0), 0u) << a.message;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM lists"), lists_before) << "no collection was made";

  // The same calls spelt right run.
  Answer made = call("orvane_collect", Json{{"collections", Json::array({Json{{"name", "Five"}, {"from_handle", kicks},
                                                                              {"take_top", 5}}})}});
  ASSERT_TRUE(made.ok) << made.message;
  EXPECT_EQ(made.reply["created"][0]["item_count"], 5);
  // A reading tool still lets an unknown key pass.
  EXPECT_TRUE(call("orvane_search", Json{{"queries", Json::array({"kick"})}, {"verbose", true}}).ok);
}

}  // namespace
}  // namespace orvane::mcp_tools::testing
