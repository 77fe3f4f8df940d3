// Every list argument of a changing tool has a bound: at the bound the call
// goes on (it may still fail for its own reasons), one item past it the call
// is refused by name with nothing made, journalled or changed.
#include <functional>

#include "mcp/list_bounds.h"
#include "search_harness.h"

namespace orvane::mcp_tools::testing {
namespace {

using Json = json::Json;

Json repeated(std::size_t n, const Json& item) { return Json::array_t(n, item); }

TEST_F(SearchToolsTest, EachListArgumentOfAChangingToolIsTakenUpToItsBoundAndRefusedOnePast) {
  number_trees();
  const std::string kicks = search(R"({"queries":["kick"]})")["result_handle"].get<std::string>();
  ASSERT_TRUE(call("orvane_collect", Json{{"collections", Json::array({Json{{"name", "Base"}, {"from_handle", kicks}}})}}).ok);
  const Json library = library_ref(1);
  struct Case {
    const char* tool;
    std::string field;
    std::size_t bound;
    std::function<Json(std::size_t)> args;  // the call with the list at this length
  };
  const std::size_t kList = mcp::kMaxListItems;
  auto specs = [&](std::size_t n) {
    Json out = Json::array();
    for (std::size_t i = 0; i < n; ++i) out.push_back(Json{{"name", "Spec " + std::to_string(i)}, {"from_handle", kicks}, {"take_top", 1}});
    return Json{{"collections", out}};
  };
  const Case cases[] = {
      {"orvane_collect", "collections", mcp::kMaxCollectSpecs, specs},
      {"orvane_tag_apply", "tag_ids", kList,
       [&](std::size_t n) { return Json{{"tag_ids", repeated(n, 1)}, {"result_handle", kicks}}; }},
      {"orvane_tag_remove", "tag_index", kList,
       [&](std::size_t n) { return Json{{"tag_index", repeated(n, "1")}, {"result_handle", kicks}}; }},
      {"orvane_rating_set", "scope_index", kList,
       [&](std::size_t n) { return Json{{"scope_index", repeated(n, library)}, {"rating", 3}}; }},
      {"orvane_ucs_autotag", "scope_index", kList,
       [&](std::size_t n) { return Json{{"scope_index", repeated(n, library)}}; }},
      {"orvane_collection_filter", "queries", kList,
       [&](std::size_t n) { return Json{{"collection_id", 1}, {"action", "keep_matching"}, {"queries", repeated(n, "kick")}}; }},
      {"orvane_collection_filter", "formats", kList,
       [&](std::size_t n) { return Json{{"collection_id", 1}, {"action", "keep_matching"}, {"formats", repeated(n, "wav")}}; }},
      {"orvane_batch", "ops[0].tag_ids", kList,
       [&](std::size_t n) {
         return Json{{"ops", Json::array({Json{{"op", "tag_apply"}, {"tag_ids", repeated(n, 1)}, {"result_handle", kicks}}})}};
       }},
      {"orvane_batch", "ops[1].scope_index", kList,
       [&](std::size_t n) {
         return Json{{"ops", Json::array({Json{{"op", "rating_set"}, {"rating", 1}, {"result_handle", kicks}},
                                          Json{{"op", "rating_set"}, {"rating", 2}, {"scope_index", repeated(n, library)}}})}};
       }},
      {"orvane_smart_create", "queries", kList,
       [&](std::size_t n) { return Json{{"name", "Kicks " + std::to_string(n)}, {"queries", repeated(n, "kick")}}; }},
      {"orvane_smart_update", "scope_index", kList,
       [&](std::size_t n) { return Json{{"collection_id", 1}, {"scope_index", repeated(n, library)}}; }},
      {"orvane_collection_organize", "ops[0].formats", kList,
       [&](std::size_t n) {
         return Json{{"ops", Json::array({Json{{"op", "smart_create"}, {"name", "Waves"}, {"formats", repeated(n, "wav")}}})}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.field);
    const auto lists_before = count("SELECT COUNT(*) FROM lists");
    const auto items_before = count("SELECT COUNT(*) FROM list_items");
    const auto step_before = history->current().generation;
    Answer past = call(c.tool, c.args(c.bound + 1));
    ASSERT_FALSE(past.ok);
    EXPECT_EQ(past.code, mcp::kInvalidParams);
    EXPECT_EQ(past.message, "too many items in " + c.field + ": " + std::to_string(c.bound + 1) + " given, at most " +
                                std::to_string(c.bound) + " in one call. Nothing was changed; split the work over several calls.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM lists"), lists_before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM list_items"), items_before);
    EXPECT_EQ(history->current().generation, step_before) << "nothing was journalled";
    Answer at = call(c.tool, c.args(c.bound));
    EXPECT_EQ(at.message.find("too many items"), std::string::npos) << at.message;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM lists WHERE name LIKE 'Spec %'"), 100) << "the collect at its bound made them all";
}

}  // namespace
}  // namespace orvane::mcp_tools::testing
