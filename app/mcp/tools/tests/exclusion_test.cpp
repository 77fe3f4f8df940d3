// orvane_search with exclude_similar_to: the strength ladder, references
// without embeddings, the argument forms, and the exclusion applied again
// when a handle is re-run against the embeddings of that moment.
#include "mcp_support/handle_check.h"
#include "similarity_harness.h"

namespace orvane::mcp_tools::testing {
namespace {

using Json = json::Json;

// Builds the arguments without sending them, so a test can hand them to call() and look at a
// refusal as well as at a reply. The word kick finds ten sounds here, so where a test sends this
// and checks both counts, total_count and excluded_by_similarity add up to 10.
Json kick_search(const Json& exclusion) {
  return Json{{"queries", Json::array({"kick"})}, {"exclude_similar_to", exclusion}};
}

TEST_F(SimilarityToolsTest, StrengthNarrowsTheReachStepByStep) {
  const std::string kicks = handle_of(R"({"queries":["kick"]})");
  struct Case {
    const char* strength;
    int total;
    int excluded;
  } cases[] = {
      // Kick 1 itself, 2-5, then 6 (0.45), 7 (0.55), 8 (0.65); 9 and 10 have no
      // embedding and always stay.
      {nullptr, 2, 8},
      {" HIGH ", 2, 8},
      {"", 2, 8},
      {"medium", 3, 7},
      {"low", 4, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.strength ? c.strength : "(absent)");
    // Positions in a handle count from 0, so index 0 is kick 1, the sound the cosines in the table
    // are measured against.
    Json exclusion{{"result_handle", kicks}, {"indexes", Json::array({0})}};
    // This tests the pointer, not the text: the "" row still sends the key, with an empty value,
    // while the null row leaves it out. Both must act as high, and so must " HIGH " with its
    // spaces and capitals.
    if (c.strength) exclusion["strength"] = c.strength;
    Answer a = call("orvane_search", kick_search(exclusion));
    ASSERT_TRUE(a.ok) << a.message;
    EXPECT_EQ(a.reply["total_count"], c.total);
    EXPECT_EQ(a.reply["excluded_by_similarity"], c.excluded);
  }
  // Sounds nothing like the references: nothing goes, and the count says 0.
  const std::string rain = handle_of(R"({"queries":["rain"]})");
  // With indexes left out, the whole handle serves as references. Strength is left out too, so
  // this runs at high, the widest reach, and still drops no kick.
  Answer none = call("orvane_search", kick_search(Json{{"result_handle", rain}}));
  ASSERT_TRUE(none.ok) << none.message;
  EXPECT_EQ(none.reply["total_count"], 10);
  EXPECT_EQ(none.reply["excluded_by_similarity"], 0);
  // Without an exclusion the key is absent.
  EXPECT_FALSE(search(R"({"queries":["kick"]})").contains("excluded_by_similarity"));
}

TEST_F(SimilarityToolsTest, ReferencesWithoutEmbeddingsAreSkippedUntilNoneIsLeft) {
  const std::string kicks = handle_of(R"({"queries":["kick"]})");
  // Kicks 9 and 10 alone: nothing to compare against.
  Answer unanalysed = call("orvane_search", kick_search(Json{{"result_handle", kicks}, {"indexes", {8, 9}}}));
  // Both positions point at sounds without an embedding. The search is refused rather than run
  // with no exclusion, which would hand back all ten kicks as if they had been filtered.
  ASSERT_FALSE(unanalysed.ok);
  EXPECT_EQ(unanalysed.code, mcp::kInvalidParams);
  // rfind with position 0 can match at the very start alone, so this is a prefix test; the other
  // message checks in these tests use the same form.
  EXPECT_EQ(unanalysed.message.rfind("none of the items you asked to exclude by have an audio embedding", 0), 0u);
  // The prefix leaves the rest of the text unchecked. The length covers it roughly, so a rewording
  // that adds or drops bytes has to change this number as well.
  EXPECT_EQ(unanalysed.message.size(), 861u);
  // With kick 8 beside them the exclusion runs with kick 8 alone (cosine 0.65
  // to kicks 1-5, 0.65 * 0.55 and so on to the others).
  Answer one = call("orvane_search", kick_search(Json{{"result_handle", kicks}, {"indexes", {8, 7, 9}}}));
  ASSERT_TRUE(one.ok) << one.message;
  // At the default high, kick 7 scores 0.65 * 0.55 = 0.3575 and kick 6 scores 0.65 * 0.45 =
  // 0.2925. Both fall short of the cut and stay, which also puts that cut above 0.3575.
  EXPECT_EQ(one.reply["excluded_by_similarity"], 6);  // kicks 1-5 and 8 itself
}

TEST_F(SimilarityToolsTest, ARerunExcludesByTheEmbeddingsOfThatMoment) {
  const std::string kicks = handle_of(R"({"queries":["kick"]})");
  Answer first = call("orvane_search", kick_search(Json{{"result_handle", kicks}, {"indexes", {0}}}));
  ASSERT_TRUE(first.ok) << first.message;
  ASSERT_EQ(first.reply["total_count"], 2);  // kicks 9 and 10
  // Kick 9 gets its embedding after the first search has made its handle, so a re-run that reused
  // the old exclusion would still count 2.
  analyse_now(1, 9, toward_first(1.0f, 1));
  rebuild_index();
  // An empty queries list with a base_handle runs the stored search again. The exclusion is not
  // sent a second time, so the drop from 2 to 1 shows that the handle carries the references and
  // compares them afresh, not a fixed list of sounds to leave out.
  Json narrowed = search(Json{{"queries", Json::array()}, {"base_handle", first.reply["result_handle"]}}.dump().c_str());
  EXPECT_EQ(narrowed["revalidated"], true);
  EXPECT_EQ(narrowed["total_count"], 1);  // kick 9 now sounds like kick 1
}

// Some rows break two rules, and the message shows which is checked first: collection 77 with
// indexes is told about indexes, not about the missing id. Position 10 is the first one outside
// the handle, since ten kicks fill 0 to 9. A query of a single space counts as no condition at
// all.
TEST_F(SimilarityToolsTest, ExclusionFormRefusals) {
  const std::string kicks = handle_of(R"({"queries":["kick"]})");
  struct Case {
    Json search;
    std::string starts;
    // Set where the refusal gives the bad value back in its data, trimmed but with its case kept:
    // " Played " comes back as "Played". Left empty, the refusal must carry no data.
    std::optional<std::string> input;
  } cases[] = {
      {kick_search(Json::object()), "exclude_similar_to needs exactly one of collection_id", {}},
      {kick_search(Json{{"collection_id", 1}, {"result_handle", kicks}}),
       "exclude_similar_to needs exactly one of collection_id", {}},
      {kick_search(Json{{"result_handle", kicks}, {"scope_index", Json::array()}}),
       "exclude_similar_to.scope_index is not accepted", {}},
      {kick_search(Json{{"scratch_index", Json::array()}}), "exclude_similar_to.scratch_index is empty", {}},
      {kick_search(Json{{"reference_index", Json::array()}}), "exclude_similar_to.reference_index is empty", {}},
      {kick_search(Json{{"scratch_index", {1}}, {"indexes", {0}}}),
       "exclude_similar_to.indexes only applies to result_handle; omit it when excluding by scratch_index (scratch "
       "sounds are named by their own # numbers)",
       {}},
      {kick_search(Json{{"system_collection", "scratch"}, {"indexes", {0}}}),
       "exclude_similar_to.indexes only applies to result_handle; omit it when excluding by system_collection (it "
       "already means every sound in that collection)",
       {}},
      {kick_search(Json{{"reference_index", Json::array({Json{{"tree", "library"}, {"index", "1"}}})}, {"indexes", {0}}}),
       "exclude_similar_to.indexes only applies to result_handle; omit it when excluding by reference_index", {}},
      {kick_search(Json{{"collection_id", 77}, {"indexes", {0}}}),
       "exclude_similar_to.indexes only applies to result_handle; omit it when excluding by collection_id", {}},
      {kick_search(Json{{"system_collection", " Played "}}), "system_collection must be one of", "Played"},
      {kick_search(Json{{"result_handle", kicks}, {"strength", " extreme "}}),
       "invalid strength (use \"high\", \"medium\", or \"low\")", "extreme"},
      {kick_search(Json{{"result_handle", kicks}, {"indexes", {10}}}),
       "exclude_similar_to.indexes contains a position outside that result handle", {}},
      {kick_search(Json{{"result_handle", handle_of(R"({"queries":["nothing at all"]})")}}),
       "exclude_similar_to resolved to 0 items - there is nothing to exclude by", {}},
      {kick_search(Json{{"collection_id", 77}}), "no collection has the id 77 now: it was deleted", {}},
      {kick_search(Json{{"scratch_index", {1}}}), "scratch sounds are unavailable in this app session", {}},
      {Json{{"queries", Json::array({" "})}, {"exclude_similar_to", Json{{"result_handle", kicks}}}},
       "exclude_similar_to cannot be the only condition", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.search.dump());
    Answer a = call("orvane_search", c.search);
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.code, mcp::kInvalidParams);
    EXPECT_EQ(a.message.rfind(c.starts, 0), 0u) << a.message;
    if (c.input) {
      EXPECT_EQ(a.data["input"], *c.input);
    } else {
      EXPECT_TRUE(a.data.is_null()) << a.data.dump();
    }
  }
}

TEST_F(SimilarityToolsTest, AnOwnCollectionServesAsReferences) {
  const std::string kicks = handle_of(R"({"queries":["kick"]})");
  // take_top 1 puts just the first sound of the handle, kick 1, into the collection. The reference
  // is then the same as index 0 in the strength test, so low has to drop the same 6 sounds.
  Answer made = call("orvane_collect", Json{{"collections", Json::array({Json{
                                                {"name", "Refs"}, {"from_handle", kicks}, {"take_top", 1}}})}});
  ASSERT_TRUE(made.ok) << made.message;
  auto id = made.reply["created"][0]["collection_id"].get<std::uint32_t>();
  Answer a = call("orvane_search", kick_search(Json{{"collection_id", id}, {"strength", "low"}}));
  ASSERT_TRUE(a.ok) << a.message;
  EXPECT_EQ(a.reply["excluded_by_similarity"], 6);
}

}  // namespace
}  // namespace orvane::mcp_tools::testing

namespace orvane::mcp_tools::testing {
namespace {

TEST_F(SimilarityToolsTest, TreeNodesAsReferencesFollowTheirContents) {
  // The table below calls library_ref while it is being built, and those references are tree
  // numbers, so the numbering has to come first.
  number_trees();
  struct Case {
    Json refs;
    int excluded;
  } cases[] = {
      {Json::array({library_ref(1)}), 8},  // every analysed kick is like itself
      {Json::array({library_ref(2)}), 0},  // rain is nothing like a kick
      {Json::array({weather_ref(), library_ref(2)}), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refs.dump());
    Answer a = call("orvane_search", kick_search(Json{{"reference_index", c.refs}}));
    ASSERT_TRUE(a.ok) << a.message;
    // Kicks 9 and 10 stay even when the node that holds them is the reference: without an
    // embedding a sound is not dropped for merely being among the references.
    EXPECT_EQ(a.reply["excluded_by_similarity"], c.excluded);
  }
  // Both libraries hold 20 files; a node over more than 100 would be refused,
  // and a bad number is refused before anything is searched.
  Answer bad = call("orvane_search", kick_search(Json{{"reference_index", {Json{{"tree", "library"}, {"index", "03"}}}}}));
  ASSERT_FALSE(bad.ok);
  EXPECT_EQ(bad.message.rfind("op-index-not-found", 0), 0u) << bad.message;

  // A collection emptied since the search: the next run has nothing to compare against.
  const std::string kicks = handle_of(R"({"queries":["kick"]})");
  Answer made = call("orvane_collect", Json{{"collections", Json::array({Json{
                                                {"name", "Ref"}, {"from_handle", kicks}, {"take_top", 1}}})}});
  ASSERT_TRUE(made.ok) << made.message;
  const auto id = made.reply["created"][0]["collection_id"].get<std::uint32_t>();
  // The collection was made after the first numbering, so the trees are numbered again before
  // tree_ref looks it up by its identity.
  number_trees();
  const std::string uuid = list_uuid(id);
  Json ref = tree_ref(domain::change_events::OpIndexTree::Collection, "list#" + uuid);
  Answer first = call("orvane_search", kick_search(Json{{"reference_index", {ref}}, {"strength", "low"}}));
  ASSERT_TRUE(first.ok) << first.message;
  EXPECT_EQ(first.reply["excluded_by_similarity"], 6);
  // This removes the members and leaves the collection itself, so the reference still names a
  // node. The re-run reads its contents as they are now, finds none, and is refused instead of
  // returning the kicks unfiltered.
  core("DELETE FROM list_items WHERE list_id = " + std::to_string(id));
  rebuild_index();
  Answer rerun = call("orvane_search", Json{{"queries", Json::array()}, {"base_handle", first.reply["result_handle"]}});
  ASSERT_FALSE(rerun.ok);
  EXPECT_EQ(rerun.code, mcp::kInvalidParams);
  EXPECT_EQ(rerun.message.rfind("none of the items you asked to exclude by", 0), 0u) << rerun.message;
}

// Excluding by tree numbers the user has switched off since: the re-run is
// refused instead of excluding by nodes the assistant can no longer name.
TEST_F(SimilarityToolsTest, ExclusionByTreeNumbersEndsWhenTheNumbersAreSwitchedOff) {
  number_trees();
  Answer first = call("orvane_search", kick_search(Json{{"reference_index", Json::array({library_ref(1)})}}));
  ASSERT_TRUE(first.ok) << first.message;
  // The same handle is run again twice, once with the numbers off and once with them back on. The
  // refusal must therefore leave the handle usable, or the last total could not equal the first.
  const Json rerun = Json{{"queries", Json::array()}, {"base_handle", first.reply["result_handle"]}};
  op_index_state->enabled = false;
  rebuild_index();
  Answer off = call("orvane_search", rerun);
  ASSERT_FALSE(off.ok);
  EXPECT_EQ(off.code, mcp::kInvalidParams);
  EXPECT_EQ(off.message, mcp_support::kOpIndexHandleDisabled);
  op_index_state->enabled = true;
  Answer on = call("orvane_search", rerun);
  ASSERT_TRUE(on.ok) << on.message;
  EXPECT_EQ(on.reply["total_count"], first.reply["total_count"]);
}

// An own smart collection excludes by the sounds its rules match when the
// search is made.
TEST_F(SimilarityToolsTest, AnOwnSmartCollectionExcludesByItsRules) {
  Answer made = call("orvane_smart_create", R"({"name":"Rain","keyword":"rain"})");
  ASSERT_TRUE(made.ok) << made.message;
  const auto id = made.reply["collectionId"].get<std::uint32_t>();
  // The two queries are joined, so they find 20 sounds, ten kicks and ten rains. The counts below
  // split them evenly.
  Answer a = call("orvane_search", Json{{"queries", Json::array({"kick", "rain"})},
                                        {"exclude_similar_to", Json{{"collection_id", id}}}});
  ASSERT_TRUE(a.ok) << a.message;
  EXPECT_EQ(a.reply["total_count"], 10);  // every rain goes, no kick
  EXPECT_EQ(a.reply["excluded_by_similarity"], 10);
}

}  // namespace
}  // namespace orvane::mcp_tools::testing
