// orvane_collection_similar over a real catalogue and similarity index: the
// ranking by seed hits, members never proposed, the histogram before the
// filter and the cut, positions, and the refusals of the seed source.
#include "similarity_harness.h"

namespace orvane::mcp_tools::testing {
namespace {

using Json = json::Json;

class CollectionSimilarTest : public SimilarityToolsTest {
 protected:
  // A collection of kicks 1, 2 and 3 made by the assistant.
  std::uint32_t three_kicks() {
    const std::string kicks = handle_of(R"({"queries":["kick"]})");
    Answer made = call("orvane_collect", Json{{"collections", Json::array({Json{
                                                  {"name", "Seeds"}, {"from_handle", kicks}, {"take_top", 3}}})}});
    EXPECT_TRUE(made.ok) << made.message;
    return made.reply["created"][0]["collection_id"].get<std::uint32_t>();
  }
};

TEST_F(CollectionSimilarTest, RanksNewMaterialBySeedHits) {
  const std::uint32_t id = three_kicks();
  registry->get<domain::search::McpHomeScopeState>()->set(std::nullopt, 1, std::nullopt);
  struct Case {
    Json args;
    int total;
    Json histogram;
    int used;
  } cases[] = {
      // Kicks 4-8 are found by all three seeds; the seeds themselves are members.
      {{{"collection_id", id}}, 5, Json::array({{{"seed_hits", 3}, {"files", 5}}}), 3},
      {{{"collection_id", id}, {"positions", {1}}}, 5, Json::array({{{"seed_hits", 1}, {"files", 5}}}), 1},
      {{{"collection_id", id}, {"positions", {1}}, {"min_seed_hits", 2}}, 0,
       Json::array({{{"seed_hits", 1}, {"files", 5}}}), 1},
      {{{"collection_id", id}, {"min_seed_hits", 0}, {"limit", 2}}, 2, Json::array({{{"seed_hits", 3}, {"files", 5}}}), 3},
      {{{"collection_id", id}, {"limit", 0}}, 0, Json::array({{{"seed_hits", 3}, {"files", 5}}}), 3},
      {{{"collection_id", id}, {"library_scope", "others"}}, 0, Json::array(), 3},  // home: the kicks' library
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    Answer a = call("orvane_collection_similar", c.args);
    ASSERT_TRUE(a.ok) << a.message;
    EXPECT_EQ(a.reply["total_count"], c.total);
    EXPECT_EQ(a.reply["seed_hits_histogram"], c.histogram);
    EXPECT_EQ(a.reply["seeds_used"], c.used);
    EXPECT_EQ(a.reply["seeds_skipped"], 0);
    EXPECT_EQ(a.reply["capped"], false);
  }
}

TEST_F(CollectionSimilarTest, SourceAndSelectionRefusals) {
  const std::uint32_t id = three_kicks();
  struct Case {
    Json args;
    std::string starts;
  } cases[] = {
      {Json::object(), "pass collection_id (a collection you created in this session"},
      {{{"collection_index", "   "}}, "pass collection_id (a collection you created in this session"},
      {{{"collection_id", id}, {"system_collection", "scratch"}}, "pass exactly one seed source"},
      {{{"collection_id", 999}}, "this id was not created by MCP in this app session"},
      {{{"system_collection", "played"}}, "system_collection must be one of"},
      {{{"system_collection", "scratch"}}, "the Scratch tab is unavailable in this app session"},
      {{{"collection_index", "1"}}, "op-index-disabled"},
      {{{"collection_id", id}, {"positions", Json::array()}}, "positions must not be empty"},
      {{{"collection_id", id}, {"positions", {1, 1}}}, "positions must not contain duplicates"},
      {{{"collection_id", id}, {"positions", {4}}}, "position out of range (positions are 1-based display order)"},
      {{{"collection_id", id}, {"positions", {1}}, {"min_rating", 3}}, "pass either positions or filter conditions"},
      {{{"collection_id", id}, {"library_scope", "mine"}}, "invalid library_scope"},
      {{{"collection_id", -1}}, "failed to deserialize parameters: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    Answer a = call("orvane_collection_similar", c.args);
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.code, mcp::kInvalidParams);
    EXPECT_EQ(a.message.rfind(c.starts, 0), 0u) << a.message;
  }
}

TEST_F(CollectionSimilarTest, SeedsWithoutEmbeddingsAreSkipped) {
  const std::string kicks = handle_of(R"({"queries":["kick"]})");
  // Kicks 9 and 10 (not analysed) and kick 1.
  Answer all = call("orvane_collect", Json{{"collections", Json::array({Json{{"name", "Mixed"}, {"from_handle", kicks}}})}});
  ASSERT_TRUE(all.ok) << all.message;
  const auto id = all.reply["created"][0]["collection_id"].get<std::uint32_t>();
  // Name order: Kick 1, Kick 2, ... Kick 9, Kick 10.
  Answer some = call("orvane_collection_similar", Json{{"collection_id", id}, {"positions", {9, 1, 10}}});
  ASSERT_TRUE(some.ok) << some.message;
  EXPECT_EQ(some.reply["seeds_requested"], 3);
  EXPECT_EQ(some.reply["seeds_used"], 1);
  EXPECT_EQ(some.reply["seeds_skipped"], 2);
  EXPECT_EQ(some.reply["total_count"], 0);  // every kick kick 1 finds is a member
  Answer none = call("orvane_collection_similar", Json{{"collection_id", id}, {"positions", {9, 10}}});
  ASSERT_FALSE(none.ok);
  EXPECT_EQ(none.message.rfind("none of the seeds have an audio embedding available.", 0), 0u) << none.message;
}

}  // namespace
}  // namespace orvane::mcp_tools::testing
