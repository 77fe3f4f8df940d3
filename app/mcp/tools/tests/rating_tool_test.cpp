// orvane_rating_set over a real catalogue: the journalled change, its undo,
// a call that changes nothing, targets and selections.
#include "domain_mutation/undo_redo.h"
#include "search_harness.h"

namespace orvane::mcp_tools::testing {
namespace {

using Json = json::Json;

class RatingToolTest : public SearchToolsTest {
 protected:
  std::string handle(const char* args) { return search(args)["result_handle"]; }
  int rating_of(int library, int file) {
    int r = -1;
    (void)infra::database::db::with_library(*db, domain::search::testing::lib_uuid(library), [&](infra::database::Connection& c) {
      auto stmt = c.prepare("SELECT rating FROM lib.files WHERE id = " + std::to_string(file));
      if (stmt && stmt->step().value_or(false)) r = static_cast<int>(stmt->get_i64(0).value_or(-1));
      return Result<void, infra::database::DbError>{};
    });
    return r;
  }
};

TEST_F(RatingToolTest, RatesTheTargetAsOneUndoStepAndTheIndexFollows) {
  std::string kicks = handle(R"({"queries":["kick"]})");
  Answer a = call("orvane_rating_set", Json{{"rating", 5}, {"result_handle", kicks}});
  ASSERT_TRUE(a.ok) << a.message;
  EXPECT_EQ(a.reply, Json::parse(R"({"target_files":10,"updated":10,"libraries_failed":0})"));
  EXPECT_EQ(rating_of(1, 1), 5);
  EXPECT_EQ(search(R"({"queries":["kick"],"ratings":[5]})")["total_count"], 10);  // the live index was patched

  domain::mutation::UndoRedoContext ctx{*db, *index, *history};
  ASSERT_TRUE(domain::mutation::undo_redo(ctx, domain::mutation::UndoDirection::Undo));
  EXPECT_EQ(rating_of(1, 1), 0);
  EXPECT_EQ(rating_of(1, 2), 1);
}

TEST_F(RatingToolTest, ACallThatChangesNothingKeepsTheUndoStep) {
  std::string rain = handle(R"({"queries":["rain"]})");
  std::string kicks = handle(R"({"queries":["kick"]})");
  ASSERT_TRUE(call("orvane_rating_set", Json{{"rating", 2}, {"result_handle", kicks}}).ok);
  auto step = history->current();
  Answer a = call("orvane_rating_set", Json{{"rating", 5}, {"result_handle", rain}});  // all rain is 5 already
  ASSERT_TRUE(a.ok) << a.message;
  EXPECT_EQ(a.reply["updated"], 0);
  EXPECT_EQ(a.reply["target_files"], 10);
  EXPECT_EQ(history->current().generation, step.generation);
}

TEST_F(RatingToolTest, TakeTopChoosesTheLongestAndOrderingAloneIsRefused) {
  std::string kicks = handle(R"({"queries":["kick"]})");
  Answer a = call("orvane_rating_set", Json{{"rating", 5}, {"result_handle", kicks}, {"take_top", 2},
                                            {"order_by", "duration"}, {"order", "desc"}});
  ASSERT_TRUE(a.ok) << a.message;
  EXPECT_EQ(a.reply["target_files"], 2);
  EXPECT_EQ(rating_of(1, 10), 5);
  EXPECT_EQ(rating_of(1, 9), 5);
  EXPECT_EQ(rating_of(1, 8), 2);
  struct Case {
    Json args;
    std::string message;
  } cases[] = {
      {Json{{"rating", 6}, {"result_handle", kicks}}, "rating must be 0-5 (0 = unrated, 1-5 = stars)"},
      {Json{{"rating", 1}}, "pass exactly one of result_handle, collection_id, or scope_index as the target"},
      {Json{{"rating", 1}, {"result_handle", kicks}, {"collection_id", 3}},
       "pass exactly one of result_handle, collection_id, or scope_index as the target"},
      {Json{{"rating", 1}, {"result_handle", kicks}, {"order_by", "size"}},
       "order_by/order require take_top here (ordering only affects which top-N files are selected)"},
      {Json{{"rating", 1}, {"collection_id", 77}},
       "this collection id was not created by MCP in this app session; only MCP-created collections can be used "
       "as a rating target"},
      {Json{{"result_handle", kicks}}, "failed to deserialize parameters: missing field `rating`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    Answer refused = call("orvane_rating_set", c.args);
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, c.message);
  }
  // An empty scope list counts as absent.
  EXPECT_TRUE(call("orvane_rating_set", Json{{"rating", 1}, {"result_handle", kicks}, {"scope_index", Json::array()}}).ok);
}

TEST_F(RatingToolTest, AnOwnCollectionIsATarget) {
  std::string rain = handle(R"({"queries":["rain"]})");
  Answer made = call("orvane_collect", Json{{"collections", Json::array({Json{{"name", "Rain"}, {"from_handle", rain}}})}});
  ASSERT_TRUE(made.ok) << made.message;
  Answer a = call("orvane_rating_set", Json{{"rating", 0}, {"collection_id", made.reply["created"][0]["collection_id"]}});
  ASSERT_TRUE(a.ok) << a.message;
  EXPECT_EQ(a.reply["updated"], 10);
  EXPECT_EQ(rating_of(2, 4), 0);
}

}  // namespace
}  // namespace orvane::mcp_tools::testing
