// Every list argument of a changing tool has a bound: at the bound the call
// goes on (it may still fail for its own reasons), one item past it the call
// is refused by name with nothing made, journalled or changed.
#include <functional>
#include <string>
#include <vector>

#include "mcp/list_bounds.h"
#include "search_harness.h"

namespace orvane::mcp_tools::testing {
namespace {

using Json = json::Json;

// The items are copies of one value, so the refusals below also show that a list is measured by
// its length before any duplicates are merged: bound + 1 copies of tag 1 are too many, though they
// name a single tag.
Json repeated(std::size_t n, const Json& item) { return Json::array_t(n, item); }

TEST_F(SearchToolsTest, EachListArgumentOfAChangingToolIsTakenUpToItsBoundAndRefusedOnePast) {
  number_trees();
  const std::string kicks = search(R"({"queries":["kick"]})")["result_handle"].get<std::string>();
  // Made before the loop takes its counts. The filter and smart update cases address collection_id
  // 1, so the catalogue must not be empty when they run.
  ASSERT_TRUE(call("orvane_collect", Json{{"collections", Json::array({Json{{"name", "Base"}, {"from_handle", kicks}}})}}).ok);
  const Json library = library_ref(1);
  struct Case {
    const char* tool;
    std::string field;
    std::size_t bound;
    // A function rather than a finished value, because the loop at the end builds two calls from
    // each case: one at bound + 1 and one at bound.
    std::function<Json(std::size_t)> args;  // the call with the list at this length
  };
  const std::size_t kList = mcp::kMaxListItems;
  // Names run from "Spec 0" upward, because a repeated name would be refused for being taken and
  // hide the bound. The refused call must leave none of them behind, as the accepted call after it
  // asks for the same names again.
  auto specs = [&](std::size_t n) {
    Json out = Json::array();
    for (std::size_t i = 0; i < n; ++i) out.push_back(Json{{"name", "Spec " + std::to_string(i)}, {"from_handle", kicks}, {"take_top", 1}});
    return Json{{"collections", out}};
  };
  std::vector<Case> cases = {
      {"orvane_collect", "collections", mcp::kMaxCollectSpecs, specs},
      {"orvane_tag_apply", "tag_ids", kList,
       [&](std::size_t n) { return Json{{"tag_ids", repeated(n, 1)}, {"result_handle", kicks}}; }},
      {"orvane_tag_remove", "tag_index", kList,
       [&](std::size_t n) { return Json{{"tag_index", repeated(n, "1")}, {"result_handle", kicks}}; }},
      {"orvane_rating_set", "scope_index", kList,
       [&](std::size_t n) { return Json{{"scope_index", repeated(n, library)}, {"rating", 3}}; }},
      {"orvane_ucs_autotag", "scope_index", kList,
       [&](std::size_t n) { return Json{{"scope_index", repeated(n, library)}}; }},
  };
  // One item of the right type for each list a tool takes.
  const std::pair<const char*, Json> filter_lists[] = {{"queries", "kick"},   {"ucs_categories", "AIR"},
                                                       {"formats", "wav"},    {"channels", 2},
                                                       {"bit_depths", "24"}, {"sample_rates", 48000}};
  for (const auto& [field, item] : filter_lists) {
    // Field and item are copied into the lambda because it runs in the last loop, long after this
    // iteration's bindings are gone. The [&] default covers only what lives until the end of the
    // test, such as kicks and library.
    cases.push_back({"orvane_collection_filter", field, kList, [&, field = std::string(field), item = item](std::size_t n) {
                       return Json{{"collection_id", 1}, {"action", "keep_matching"}, {field, repeated(n, item)}};
                     }});
  }
  const std::pair<const char*, Json> axes[] = {{"queries", "kick"},        {"ucs_tags", "AIR"},     {"formats", "wav"},
                                               {"channels", 2},            {"bit_depths", "24"},    {"sample_rates", 48000},
                                               {"tag_ids", 1},             {"scope_index", library}, {"length_buckets", "short"}};
  for (const auto& [field, item] : axes) {
    // The field and the length are both part of the name, so a smart collection made at the bound
    // for one field does not take the name another field's case will ask for.
    cases.push_back({"orvane_smart_create", field, kList, [&, field = std::string(field), item = item](std::size_t n) {
                       return Json{{"name", "Kicks " + field + " " + std::to_string(n)}, {field, repeated(n, item)}};
                     }});
    // The target came from orvane_collect, not from a smart tool. Whether the update itself is
    // accepted does not matter here: at the bound only the absence of the "too many items" refusal
    // is checked.
    cases.push_back({"orvane_smart_update", field, kList, [&, field = std::string(field), item = item](std::size_t n) {
                       return Json{{"collection_id", 1}, {field, repeated(n, item)}};
                     }});
  }
  // Lists inside an op, in the first op and in a later one.
  const std::pair<const char*, Json> batch_lists[] = {{"tag_ids", 1}, {"tag_index", "1"}, {"scope_index", library}};
  // Position 1 shows that the check reaches past the first op and that the refusal counts ops from
  // zero: a long tag_ids in the second op is reported as "ops[1].tag_ids".
  for (std::size_t at : {0u, 1u}) {
    for (const auto& [field, item] : batch_lists) {
      // Picks an op that takes the list under test. Field is a C string, so it is wrapped in
      // std::string to compare the characters and not the pointers.
      const std::string op = std::string(field) == "scope_index" ? "rating_set" : std::string(field) == "tag_index" ? "tag_remove" : "tag_apply";
      cases.push_back({"orvane_batch", "ops[" + std::to_string(at) + "]." + field, kList,
                       [&, at, op, field = std::string(field), item = item](std::size_t n) {
                         Json ops = Json::array();
                         // A step that is valid on its own goes first. If the batch ran its ops
                         // before measuring the later lists, this one would be journalled and the
                         // generation compared below would move.
                         if (at == 1) ops.push_back(Json{{"op", "rating_set"}, {"rating", 1}, {"result_handle", kicks}});
                         Json listed{{"op", op}, {field, repeated(n, item)}};
                         // The rating op gets its target from the scope_index list itself and
                         // needs only a rating; the tag ops need the handle to say which sounds
                         // they act on.
                         if (op == "rating_set") listed["rating"] = 2;
                         else listed["result_handle"] = kicks;
                         ops.push_back(std::move(listed));
                         return Json{{"ops", std::move(ops)}};
                       }});
    }
  }
  const std::pair<const char*, Json> op_lists[] = {{"sources", "1"},       {"ucs_tags", "AIR"},         {"formats", "wav"},
                                                   {"channels", 2},         {"bit_depths", "24"},        {"sample_rates", 48000},
                                                   {"length_buckets", "short"}, {"ratings", 3}};
  for (std::size_t at : {0u, 1u}) {
    for (const auto& [field, item] : op_lists) {
      cases.push_back({"orvane_collection_organize", "ops[" + std::to_string(at) + "]." + field, kList,
                       [&, at, field = std::string(field), item = item](std::size_t n) {
                         Json ops = Json::array();
                         // As in the batch cases, a good op comes first: if it were carried out
                         // before the refusal, the count of lists would show one more.
                         if (at == 1) ops.push_back(Json{{"op", "smart_create"}, {"name", "First " + field}, {"formats", Json::array({"wav"})}});
                         ops.push_back(Json{{"op", "smart_create"}, {"name", "Waves " + field}, {field, repeated(n, item)}});
                         return Json{{"ops", std::move(ops)}};
                       }});
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.field);
    // Taken afresh for each case, since the accepted call of an earlier case may have added lists,
    // items and a journal step.
    const auto lists_before = count("SELECT COUNT(*) FROM lists");
    const auto items_before = count("SELECT COUNT(*) FROM list_items");
    const auto step_before = history->current().generation;
    // The call past the bound comes first, so that the counts are compared before the call at the
    // bound has a chance to change them.
    Answer past = call(c.tool, c.args(c.bound + 1));
    ASSERT_FALSE(past.ok);
    EXPECT_EQ(past.code, mcp::kInvalidParams);
    // The whole text is compared: it has to carry the field's path, the number given and the
    // bound, so a new wording in the tool must be repeated here.
    EXPECT_EQ(past.message, "too many items in " + c.field + ": " + std::to_string(c.bound + 1) + " given, at most " +
                                std::to_string(c.bound) + " in one call. Nothing was changed; split the work over several calls.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM lists"), lists_before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM list_items"), items_before);
    EXPECT_EQ(history->current().generation, step_before) << "nothing was journalled";
    Answer at = call(c.tool, c.args(c.bound));
    EXPECT_EQ(at.message.find("too many items"), std::string::npos) << at.message;
  }
  // The one case whose work at the bound is checked, not just the lack of a refusal. The other
  // cases use names starting with "Base", "Kicks", "First" or "Waves", so the pattern counts the
  // collect specs alone.
  EXPECT_EQ(count("SELECT COUNT(*) FROM lists WHERE name LIKE 'Spec %'"), 100) << "the collect at its bound made them all";

  // The op list itself, in its own words.
  const Json rate{{"op", "rating_set"}, {"rating", 1}, {"result_handle", kicks}};
  const auto lists_before = count("SELECT COUNT(*) FROM lists");
  // One op past the limit of 50, each of them valid by itself, so only the length can be the
  // reason for the refusal.
  Answer batch = call("orvane_batch", Json{{"ops", repeated(51, rate)}});
  EXPECT_FALSE(batch.ok);
  EXPECT_NE(batch.message.find("too many ops in one batch (max 50)"), std::string::npos) << batch.message;
  EXPECT_EQ(count("SELECT COUNT(*) FROM lists"), lists_before);
}

}  // namespace
}  // namespace orvane::mcp_tools::testing
