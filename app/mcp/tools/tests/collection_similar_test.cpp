// orvane_collection_similar over a real catalogue and similarity index: the
// ranking by seed hits, members never proposed, the histogram before the
// filter and the cut, positions, seeds from Checked, Play history and smart
// collections, seeds chosen by conditions, and the refusals of the seed source.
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
      {{{"collection_id", id}, {"library_scope", "others"}}, 0, Json::array(), 3},  // no home: nothing outside it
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
      {{{"collection_id", 999}}, "no collection has the id 999 now: it was deleted"},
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

// Checked: rain 3 checked after kick 2; Play history: kick 2 played after
// rain 3. A rain seed finds the other nine rains, a kick seed kicks 1 and 3-8.
TEST_F(CollectionSimilarTest, CheckedAndPlayHistorySeedNewestFirst) {
  core("INSERT INTO check_entries (library_id, file_id, added_at) VALUES (1, 2, 10), (2, 3, 20), (1, 99, 30)");
  core("INSERT INTO history_entries (library_id, file_id, played_at) VALUES (2, 3, 1), (1, 2, 2)");
  struct Case {
    Json args;
    int requested;
    int total;
  } cases[] = {
      {{{"system_collection", "check"}, {"positions", {1}}}, 1, 9},
      {{{"system_collection", "check"}, {"positions", {2}}}, 1, 7},
      {{{"system_collection", " Check "}}, 2, 16},  // the vanished file is no member
      {{{"system_collection", "history"}, {"positions", {1}}}, 1, 7},
      {{{"system_collection", "history"}, {"positions", {2, 1}}}, 2, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    Answer a = call("orvane_collection_similar", c.args);
    ASSERT_TRUE(a.ok) << a.message;
    EXPECT_EQ(a.reply["seeds_requested"], c.requested);
    EXPECT_EQ(a.reply["total_count"], c.total);
  }
  Answer past = call("orvane_collection_similar", Json{{"system_collection", "check"}, {"positions", {3}}});
  EXPECT_EQ(past.message, "position out of range (positions are 1-based display order)");
}

TEST_F(CollectionSimilarTest, ConditionsPickTheMembersThatMatchNow) {
  // Kick 1 (rating 0, 1 s), kick 5 (rating 4, 5 s), rain 3 (rating 5, 60 s).
  core("INSERT INTO check_entries (library_id, file_id, added_at) VALUES (1, 1, 1), (1, 5, 2), (2, 3, 3)");
  const std::uint32_t kicks = three_kicks();  // ratings 0, 1, 2
  registry->get<domain::search::McpHomeScopeState>()->set(std::nullopt, 1, std::nullopt);  // home: the kicks
  struct Case {
    Json args;
    int requested;
    int total;
  } cases[] = {
      {{{"system_collection", "check"}, {"min_rating", 4}}, 2, 15},
      {{{"system_collection", "check"}, {"queries", {"rain", " "}}}, 1, 9},
      {{{"system_collection", "check"}, {"min_duration_sec", 10}}, 1, 9},
      {{{"system_collection", "check"}, {"max_duration_sec", 2}, {"ucs_categories", {"DRUMS"}}}, 1, 6},
      {{{"collection_id", kicks}, {"min_rating", 2}}, 1, 5},
      // The candidates' scope never narrows the seeds: the kick seed still
      // counts, though only rain may come back.
      {{{"system_collection", "check"}, {"min_rating", 4}, {"library_scope", "others"}}, 2, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    Answer a = call("orvane_collection_similar", c.args);
    ASSERT_TRUE(a.ok) << a.message;
    EXPECT_EQ(a.reply["seeds_requested"], c.requested);
    EXPECT_EQ(a.reply["total_count"], c.total);
  }
  // A rating given in the app since counts at the next call.
  lib(1, "UPDATE lib.files SET rating = 5 WHERE id = 1");
  rebuild_index();
  Answer now = call("orvane_collection_similar", Json{{"system_collection", "check"}, {"min_rating", 4}});
  ASSERT_TRUE(now.ok) << now.message;
  EXPECT_EQ(now.reply["seeds_requested"], 3);
}

TEST_F(CollectionSimilarTest, SmartCollectionsSeedFromTheirRules) {
  Answer made = call("orvane_smart_create", R"({"name":"All kicks","keyword":"kick"})");
  ASSERT_TRUE(made.ok) << made.message;
  const auto id = made.reply["collectionId"].get<std::uint32_t>();
  struct Case {
    Json args;
    int requested;
    int skipped;
  } cases[] = {
      {{{"collection_id", id}}, 10, 2},                       // kicks 9 and 10 are not analysed
      {{{"collection_id", id}, {"min_rating", 4}}, 2, 1},     // kicks 5 and 10
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    Answer a = call("orvane_collection_similar", c.args);
    ASSERT_TRUE(a.ok) << a.message;
    EXPECT_EQ(a.reply["seeds_requested"], c.requested);
    EXPECT_EQ(a.reply["seeds_skipped"], c.skipped);
    EXPECT_EQ(a.reply["total_count"], 0);  // every kick they find is a member
  }
  Answer positions = call("orvane_collection_similar", Json{{"collection_id", id}, {"positions", {1}}});
  EXPECT_EQ(positions.message.rfind("smart collections have no stable item positions", 0), 0u) << positions.message;
}

// The selection is checked before the source is read, so an empty Checked
// answers with its own text only once the arguments are sound.
TEST_F(CollectionSimilarTest, SelectionRefusalsComeBeforeTheSourceIsRead) {
  expect_refusals("orvane_collection_similar",
                  {
                      {{{"system_collection", "check"}, {"queries", {" "}}},
                       "filter conditions are empty; pass at least one condition, or omit conditions",
                       nullptr},
                      {{{"system_collection", "check"}, {"ucs_categories", Json::array()}},
                       "filter conditions are empty", nullptr},
                      {{{"system_collection", "check"}, {"formats", {"xyz"}}}, "unsupported format", "xyz"},
                      {{{"system_collection", "check"}, {"bit_depths", {"deep"}}}, "invalid bit depth", "deep"},
                      {{{"system_collection", "scratch"}, {"formats", {"wav"}}},
                       "scratch sounds cannot be narrowed by filter conditions", nullptr},
                      {{{"system_collection", "check"}, {"positions", Json::array()}}, "positions must not be empty",
                       nullptr},
                      {{{"system_collection", "check"}},
                       "Checked is empty — ask the user to check the sounds they want to work with in the app first",
                       nullptr},
                      {{{"system_collection", "history"}, {"min_rating", 1}},
                       "Play history is empty — nothing has been played in the app yet", nullptr},
                  });
  core("INSERT INTO check_entries (library_id, file_id, added_at) VALUES (1, 1, 1)");
  Answer none = call("orvane_collection_similar", Json{{"system_collection", "check"}, {"queries", {"snare"}}});
  EXPECT_EQ(none.message, "no seed items (the collection is empty, or no items matched the seed conditions)");
}

}  // namespace
}  // namespace orvane::mcp_tools::testing
