// orvane_search limited to tree nodes named by their badge numbers:
// libraries, organizing folders and collections, unions of entries, the
// refusals of bad numbers, and a handle that follows its node's contents.
#include <map>

#include "mcp_support/handle_check.h"
#include "search_harness.h"
#include "tree_support_refs.h"

namespace orvane::mcp_tools::testing {
namespace {

using Json = json::Json;
namespace ce = domain::change_events;

// Both keys are put in every request, so an empty refs array reaches the tool as a literal [] and
// not as an absent field. That makes "no scope" testable through the same helper.
Json scoped(Json queries, Json refs) { return Json{{"queries", std::move(queries)}, {"scope_index", std::move(refs)}}; }

TEST_F(SearchToolsTest, TreeNumbersLimitTheSearch) {
  // The numbers have to be handed out before a scope can name a node; the next test shows such a
  // call answered with op-index-disabled when this step is left out.
  number_trees();
  // The catalogue holds ten kicks and ten rain sounds. Library 2 and the weather node cover the
  // same ten rain files, so library 1 with weather gives 10 + 10 = 20, while library 2 with
  // weather stays at 10 because a file reached by two entries is counted once.
  struct Case {
    Json args;
    int total;
  } cases[] = {
      {scoped(Json::array(), Json::array({library_ref(2)})), 10},       // the node alone selects its files
      {scoped(Json::array({"kick"}), Json::array({library_ref(2)})), 0},
      {scoped(Json::array({"rain"}), Json::array({weather_ref()})), 10},
      {scoped(Json::array(), Json::array({library_ref(1), weather_ref()})), 20},  // entries union
      {scoped(Json::array(), Json::array({library_ref(2), weather_ref()})), 10},  // each file once
      {scoped(Json::array({"kick"}), Json::array()), 10},                         // [] is no scope
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    Answer a = call("orvane_search", c.args);
    ASSERT_TRUE(a.ok) << a.message;
    EXPECT_EQ(a.reply["total_count"], c.total);
  }
}

TEST_F(SearchToolsTest, BadTreeNumbersAreRefusedWithTheTextSent) {
  // No numbers have been assigned yet, so even a well-formed reference is refused. Only the start
  // of the message is compared here; rfind with position 0 can match nowhere but at the front, so
  // 0 means "starts with".
  Answer off = call("orvane_search", scoped(Json::array(), Json::array({Json{{"tree", "library"}, {"index", "1"}}})));
  ASSERT_FALSE(off.ok);
  EXPECT_EQ(off.message.rfind("op-index-disabled", 0), 0u) << off.message;
  number_trees();
  // The numbers from number_trees() still exist at this point, which leaves the switch as the sole
  // cause of the refusal below. It is set back to true before the table, or each row would stop at
  // this refusal and not reach its own.
  op_index_state->enabled = false;
  Answer switched_off =
      call("orvane_search", scoped(Json::array(), Json::array({Json{{"tree", "library"}, {"index", "1"}}})));
  EXPECT_EQ(switched_off.message, "op-index-disabled") << "the bare code, as the index reports it";
  op_index_state->enabled = true;
  // The starts field is both the expected beginning of the message and the code fed to
  // op_index_error_message for the full text. "01" and "+1" are not read as 1: an index must be
  // written exactly as it was given out. " Shelf " comes back with its blanks, since input repeats
  // what the caller sent.
  struct Case {
    Json ref;
    std::string starts;
    std::string input;
  } cases[] = {
      {Json{{"tree", "library"}, {"index", "01"}}, "op-index-not-found", "01"},
      {Json{{"tree", "library"}, {"index", "+1"}}, "op-index-not-found", "+1"},
      {Json{{"tree", "library"}, {"index", "99"}}, "op-index-not-found", "99"},
      {Json{{"tree", " Shelf "}, {"index", "1"}}, "op-index-invalid-tree", " Shelf "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ref.dump());
    Answer a = call("orvane_search", scoped(Json::array(), Json::array({c.ref})));
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.code, mcp::kInvalidParams);
    EXPECT_EQ(a.message.rfind(c.starts, 0), 0u) << a.message;
    EXPECT_EQ(a.message, op_index_error_message(c.starts));
    EXPECT_EQ(a.data["input"], c.input);
  }
  // The tree name is read without case or blanks.
  Json upper = Json{{"tree", " LIBRARY "}, {"index", library_ref(2)["index"]}};
  EXPECT_EQ(search(scoped(Json::array(), Json::array({upper})).dump().c_str())["total_count"], 10);
}

// Codes are matched whole, not by their beginning: "op-index state poisoned" starts like a known
// code and still becomes op-index-error. Internal texts such as a database error therefore do not
// reach the caller.
TEST(OpIndexMessages, EachCodeGivesItsTextAndEverythingElseIsOneCode) {
  const std::pair<std::string_view, std::string> cases[] = {
      {"op-index-disabled", "op-index-disabled"},
      {"op-index-invalid-tree", "op-index-invalid-tree"},
      {"scope-smart-unsupported", "scope-smart-unsupported"},
      {"op-index state poisoned", "op-index-error"},
      {"database is locked", "op-index-error"},
      {"", "op-index-error"},
  };
  for (const auto& [code, message] : cases) {
    SCOPED_TRACE(code);
    EXPECT_EQ(op_index_error_message(code), message);
  }
  // This code is kept out of the table because its message is longer than the code itself: the
  // code, a colon, then advice on how numbers are written.
  const std::string not_found = op_index_error_message("op-index-not-found");
  EXPECT_EQ(not_found.rfind("op-index-not-found: no item has that number in this tree. ", 0), 0u);
  for (const char* part : {"the hierarchical \"1-01\" form is used only by library SUBFOLDERS and by TAG descendants",
                           "keep a single flat number even when nested inside a folder",
                           "(numbers are also re-assigned after an app restart)"})
    EXPECT_NE(not_found.find(part), std::string::npos) << part;
}

TEST_F(SearchToolsTest, AScopedHandleFollowsItsCollection) {
  number_trees();
  const std::string kicks = search(R"({"queries":["kick"]})")["result_handle"].get<std::string>();
  Answer made = call("orvane_collect", Json{{"collections", Json::array({Json{
                                                {"name", "Three"}, {"from_handle", kicks}, {"take_top", 3}}})}});
  ASSERT_TRUE(made.ok) << made.message;
  const auto id = made.reply["created"][0]["collection_id"].get<std::uint32_t>();
  // The collection was created after the first numbering, so the trees are numbered again before a
  // reference to it is looked up.
  number_trees();
  const std::string uuid = list_uuid(id);
  Json ref = tree_ref(ce::OpIndexTree::Collection, "list#" + uuid);
  // With no query terms the collection alone selects the files, here the three kicks taken from
  // the top of the handle.
  Json first = search(scoped(Json::array(), Json::array({ref})).dump().c_str());
  EXPECT_EQ(first["total_count"], 3);
  // Items added in the app: the next run of the handle counts them.
  core("INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES (" + std::to_string(id) +
       ", 2, 1, 99, 0)");
  // The inserted row is a file of library 2, so it cannot be one of the three kicks already in the
  // list. The rebuild is what makes the next use of the handle evaluate its query again, giving 3
  // + 1 = 4.
  rebuild_index();
  // No scope_index is passed this time: the limit to the collection comes from the base handle
  // alone.
  Json rerun = search(Json{{"queries", Json::array()}, {"base_handle", first["result_handle"]}}.dump().c_str());
  EXPECT_EQ(rerun["revalidated"], true);
  EXPECT_EQ(rerun["total_count"], 4);
}

// The user switched the numbers off: a handle made with them is not run
// again, whichever tool brings it, while a handle made without them still is.
TEST_F(SearchToolsTest, AHandleMadeWithTreeNumbersIsRefusedOnceTheNumbersAreOff) {
  number_trees();
  const Json rain_scope = Json::array({library_ref(2)});
  // Both handles select ten sounds, but one by tree number and the other by query text, so a
  // difference in how they are treated later comes from the numbers and not from the contents.
  const std::string numbered = search(scoped(Json::array(), rain_scope).dump().c_str())["result_handle"].get<std::string>();
  const std::string plain = search(R"({"queries":["rain"]})")["result_handle"].get<std::string>();
  const std::string refusal(mcp_support::kOpIndexHandleDisabled);
  // An ASSERT inside this lambda leaves only the lambda, so the test continues with the next tool
  // after a failure. Data must be null here, unlike a bad number, which returns the input.
  auto expect_refused = [&](const char* tool, const Json& args) {
    SCOPED_TRACE(std::string(tool) + " " + args.dump());
    Answer a = call(tool, args);
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.code, mcp::kInvalidParams);
    EXPECT_EQ(a.message, refusal);
    EXPECT_TRUE(a.data.is_null()) << a.data.dump();
  };
  auto rerun = [&](const std::string& handle) {
    return Json{{"queries", Json::array()}, {"base_handle", handle}};
  };
  auto top_three = [&](const std::string& handle) {
    return Json{{"collections", Json::array({Json{{"name", "Top"}, {"from_handle", handle}, {"take_top", 3}}})}};
  };
  // The tag is made while everything is still switched on, so that the later orvane_tag_apply call
  // has a valid id and can fail only because of its handle.
  Answer own_tag = call("orvane_tag_create", Json{{"path", "Mine"}});
  ASSERT_TRUE(own_tag.ok) << own_tag.message;
  const auto lists_before = count("SELECT COUNT(*) FROM lists");

  op_index_state->enabled = false;
  // A choice of the top N evaluates the query again even while the index stands still.
  expect_refused("orvane_collect", top_three(numbered));
  // Once the index changed, every use of the handle re-runs it.
  rebuild_index();
  expect_refused("orvane_search", rerun(numbered));
  expect_refused("orvane_rating_set", Json{{"result_handle", numbered}, {"rating", 1}});
  expect_refused("orvane_tag_apply",
                 Json{{"result_handle", numbered}, {"tag_ids", Json::array({own_tag.reply["leaf_tag_id"]})}});
  EXPECT_EQ(count("SELECT COUNT(*) FROM lists"), lists_before) << "no collection was made";
  Json without_numbers = search(rerun(plain).dump().c_str());
  EXPECT_EQ(without_numbers["total_count"], 10);

  // AI integration off takes the numbers away as well.
  op_index_state->enabled = true;
  // The index switch is on again, so this refusal rests on the app setting alone.
  core("UPDATE app_config SET value = '0' WHERE key = 'ai_integration_enabled'");
  rebuild_index();
  expect_refused("orvane_search", rerun(numbered));

  // Both back on: the same handle runs again and still means its node.
  core("UPDATE app_config SET value = '1' WHERE key = 'ai_integration_enabled'");
  Json back = search(rerun(numbered).dump().c_str());
  EXPECT_EQ(back["total_count"], 10);
  Answer made = call("orvane_collect", top_three(numbered));
  ASSERT_TRUE(made.ok) << made.message;
  EXPECT_EQ(made.reply["created"][0]["item_count"], 3);
}

}  // namespace
}  // namespace orvane::mcp_tools::testing

namespace orvane::mcp_tools::testing {
namespace {

TEST_F(SearchToolsTest, FacetsNarrowedByTreeNumbers) {
  number_trees();
  const std::string both = search(R"({"queries":["kick","rain"]})")["result_handle"].get<std::string>();
  // The lambda returns a value, so it has to use EXPECT: the ASSERT macros need a function
  // returning void. Counts go into a map, which makes the comparison independent of the order in
  // the reply.
  auto channel_counts = [&](const Json& args) {
    Answer a = call("orvane_get_facets", args);
    EXPECT_TRUE(a.ok) << a.message;
    std::map<int, int> out;
    for (const auto& e : a.reply["channels"]) out[e["value"].get<int>()] = e["count"].get<int>();
    return out;
  };
  EXPECT_EQ(channel_counts(Json{{"handle", both}}), (std::map<int, int>{{1, 10}, {2, 10}}));
  // Rain has two channels and kicks have one. A value with no sounds left is dropped from the
  // facets, not listed with a count of 0.
  EXPECT_EQ(channel_counts(Json{{"handle", both}, {"scope_index", Json::array({weather_ref()})}}),
            (std::map<int, int>{{2, 10}}));
  EXPECT_EQ(channel_counts(Json{{"handle", both}, {"scope_index", Json::array()}}),
            (std::map<int, int>{{1, 10}, {2, 10}}));
  // Narrowing never changes the handle.
  EXPECT_EQ(channel_counts(Json{{"handle", both}}), (std::map<int, int>{{1, 10}, {2, 10}}));
}

}  // namespace
}  // namespace orvane::mcp_tools::testing
