// orvane_similar over a real catalogue and similarity index: seed forms,
// positions, limits, scopes, seeds without embeddings and snapshot expiry.
#include "domain_similarity/lamp_counts.h"
#include "mcp_support/handle_check.h"
#include "mcp_support/similarity_support.h"
#include "similar_tool.h"
#include "similarity_harness.h"

namespace orvane::mcp_tools::testing {
namespace {

using Json = json::Json;

TEST_F(SimilarityToolsTest, FindsTheSoundsLikeTheSeedWithoutTheSeed) {
  const std::string kicks = handle_of(R"({"queries":["kick"]})");
  struct Case {
    Json args;
    int total;
  } cases[] = {
      {{{"result_handle", kicks}, {"index", 0}}, 7},   // kicks 2-5, 6, 7, 8; never kick 1 itself
      {{{"result_handle", kicks}, {"index", 0}, {"limit", 3}}, 3},
      {{{"result_handle", kicks}, {"index", 0}, {"limit", 0}}, 0},
      {{{"result_handle", kicks}, {"index", 0}, {"limit", 9000}}, 7},
      {{{"result_handle", kicks}, {"index", 0}, {"library_scope", " HOME "}}, 7},  // no home: every library
      {{{"result_handle", kicks}, {"index", 0}, {"library_scope", "others"}}, 0},  // empty population, not an error
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    Answer a = call("orvane_similar", c.args);
    ASSERT_TRUE(a.ok) << a.message;
    EXPECT_EQ(a.reply["total_count"], c.total);
    EXPECT_EQ(a.reply["capped"], false);
    EXPECT_EQ(a.reply["revalidated"], false);
    EXPECT_FALSE(a.reply.contains("excluded_by_similarity"));
  }
  // The hits are library files in score order; collecting them shows which.
  Answer similar = call("orvane_similar", Json{{"result_handle", kicks}, {"index", 0}});
  ASSERT_TRUE(similar.ok);
  Answer made = call("orvane_collect",
                     Json{{"collections", Json::array({Json{{"name", "Like kick 1"},
                                                            {"from_handle", similar.reply["result_handle"]}}})}});
  ASSERT_TRUE(made.ok) << made.message;
  auto got = members(made.reply["created"][0]["collection_id"].get<std::uint32_t>());
  std::vector<std::pair<int, int>> want = {{1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 8}, {1, 7}, {1, 6}};
  EXPECT_EQ(got, want);
}

TEST_F(SimilarityToolsTest, SeedRefusals) {
  const std::string kicks = handle_of(R"({"queries":["kick"]})");
  struct Case {
    Json args;
    int code;
    std::string starts;
  } cases[] = {
      {Json::object(), mcp::kInvalidParams, "no seed given: pass result_handle + index"},
      {{{"result_handle", kicks}}, mcp::kInvalidParams, "result_handle and index go together"},
      {{{"index", 0}}, mcp::kInvalidParams, "result_handle and index go together"},
      {{{"index", 0}, {"scratch_index", 1}}, mcp::kInvalidParams, "seed is ambiguous"},
      {{{"result_handle", kicks}, {"index", 10}}, mcp::kInvalidParams,
       "seed index is out of range for this result handle"},
      {{{"result_handle", kicks}, {"index", 8}}, mcp::kInvalidParams, "the seed has no audio embedding available."},
      {{{"scratch_index", 1}}, mcp::kInvalidParams, "scratch sounds are unavailable in this app session"},
      {{{"result_handle", kicks}, {"index", 0}, {"library_scope", "mine"}}, mcp::kInvalidParams, "invalid library_scope"},
      {{{"result_handle", "nope"}, {"index", 0}}, mcp::kInvalidParams, "invalid handle format"},
      {{{"index", -1}}, mcp::kInvalidParams, "failed to deserialize parameters: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    Answer a = call("orvane_similar", c.args);
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.code, c.code);
    EXPECT_EQ(a.message.rfind(c.starts, 0), 0u) << a.message;
  }
}

// A seed that no wait will make searchable says why: its file could not be
// read by the analysis, or the audio model is not installed at all.
TEST_F(SimilarityToolsTest, ASeedThatWillNeverBeAnalysedSaysWhy) {
  const std::string kicks = handle_of(R"({"queries":["kick"]})");
  // Every sound of the library failed its analysis as it is on disk now; those
  // with an embedding already are searched from all the same.
  const std::string library = domain::search::testing::lib_uuid(1);
  auto mark = [&](bool failed) {
    auto marked = infra::database::db::with_library(
        *db, library, [&](infra::database::Connection& c) -> Result<void, infra::database::DbError> {
          ORVANE_TRY_ASSIGN(auto st, c.prepare("SELECT id, size_bytes, modified_at FROM lib.files"));
          while (*st.step()) {
            if (failed) similarity->note_analysis_failed(library, *st.get_i64(0), {*st.get_i64(1), *st.get_i64(2)});
            else similarity->clear_analysis_failed(library, *st.get_i64(0));
          }
          return {};
        });
    ASSERT_TRUE(marked);
  };
  mark(true);
  expect_seed_answers(kicks, {
      {"analysed", true, 0, ""},
      {"could not be read", true, 8, "the seed could not be analyzed: the analysis could not read its audio, so the file may be damaged"},
      {"could not be read, no model", false, 8, "the seed could not be analyzed"},
  });
  // A seed still waiting, while no model is installed, waits in vain.
  mark(false);
  audio_model = false;
  Answer a = call("orvane_similar", Json{{"result_handle", kicks}, {"index", 8}});
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.message, mcp_support::kAudioModelMissingMessage);
}

// While the library's lamp says the database would not take the analysis
// results (a full disk), a seed that has no embedding says so with the
// database's words instead of the long "may still be computing" text; a seed
// with its embedding is searched from, and without the model the model is
// the reason. The next run's start makes it wait again.
TEST_F(SimilarityToolsTest, ASeedWhoseResultsCouldNotBeStoredSaysTheDiskIsFull) {
  const std::string kicks = handle_of(R"({"queries":["kick"]})");
  auto& ledger = domain::similarity::process_lamp_book().ledger();
  ledger.remember(domain::similarity::ProgressPayload::run(1, 1, 10, false, std::nullopt, 0, 0, 2,
                                                           "database or disk is full"));
  const std::string unstored =
      "the seed has no audio embedding yet: the analysis could not store its results (database or disk is full) - "
      "the disk of the data folder is full.";
  expect_seed_answers(kicks,
                      {
                          {"analysed", true, 0, ""},
                          {"not stored", true, 8, unstored},
                          {"not stored, no model", false, 8, std::string(mcp_support::kAudioModelMissingMessage)},
                      },
                      "may still be computing");
  audio_model = true;
  // Seeds of a collection that all share it are told it too.
  Answer made = call("orvane_collect", Json{{"collections", Json::array({Json{{"name", "Mixed"}, {"from_handle", kicks}}})}});
  ASSERT_TRUE(made.ok) << made.message;
  Answer none = call("orvane_collection_similar",
                     Json{{"collection_id", made.reply["created"][0]["collection_id"]}, {"positions", {9, 10}}});
  ASSERT_FALSE(none.ok);
  EXPECT_EQ(none.message.rfind(unstored, 0), 0u) << none.message;

  ledger.remember(domain::similarity::ProgressPayload::run(1, 0, 10, true, std::nullopt, 0));
  Answer waits = call("orvane_similar", Json{{"result_handle", kicks}, {"index", 8}});
  ASSERT_FALSE(waits.ok);
  EXPECT_EQ(waits.message, mcp_support::kSeedNotReadyMessage);
}

TEST_F(SimilarityToolsTest, SeedLabelsForTheActivityRecord) {
  struct Case {
    SimilarArgs args;
    std::string label;
  } cases[] = {
      {{}, "none"},
      {{std::nullopt, std::nullopt, 3, std::nullopt, std::nullopt}, "scratch#3"},
      {{std::nullopt, 4, std::nullopt, std::nullopt, std::nullopt}, "partial(index=4,no-handle)"},
      {{"h", std::nullopt, std::nullopt, std::nullopt, std::nullopt}, "partial(handle=h,no-index)"},
      {{"h", 2, std::nullopt, std::nullopt, std::nullopt}, "h#2"},
      {{std::nullopt, 4, 3, std::nullopt, std::nullopt}, "ambiguous(scratch#3+handle)"},
      {{"h", std::nullopt, 3, std::nullopt, std::nullopt}, "ambiguous(scratch#3+handle)"},
  };
  for (const auto& c : cases) EXPECT_EQ(similar_seed_label(c.args), c.label);
}

TEST_F(SimilarityToolsTest, ASimilarityResultExpiresWithTheIndex) {
  const std::string kicks = handle_of(R"({"queries":["kick"]})");
  Answer similar = call("orvane_similar", Json{{"result_handle", kicks}, {"index", 0}});
  ASSERT_TRUE(similar.ok);
  const std::string snapshot = similar.reply["result_handle"].get<std::string>();
  Answer before = call("orvane_similar", Json{{"result_handle", snapshot}, {"index", 0}});
  EXPECT_TRUE(before.ok) << before.message;
  rebuild_index();
  Answer after = call("orvane_similar", Json{{"result_handle", snapshot}, {"index", 0}});
  ASSERT_FALSE(after.ok);
  EXPECT_EQ(after.message, mcp_support::kSnapshotExpired);
  // The search handle it came from is run again instead.
  EXPECT_TRUE(call("orvane_similar", Json{{"result_handle", kicks}, {"index", 0}}).ok);
}

TEST_F(SimilarityToolsTest, CatalogEntryCarriesItsSchema) {
  const auto& tool = handler->deps().catalog->at("orvane_similar");
  EXPECT_EQ(tool.description.rfind("Find sounds similar to one seed sound.", 0), 0u);
  const Json& props = (*tool.input_schema)["properties"];
  for (const char* key : {"result_handle", "index", "scratch_index", "limit", "library_scope"}) {
    EXPECT_TRUE(props.contains(key)) << key;
  }
  EXPECT_EQ((*tool.input_schema)["title"], "SimilarArgs");
}

}  // namespace
}  // namespace orvane::mcp_tools::testing
