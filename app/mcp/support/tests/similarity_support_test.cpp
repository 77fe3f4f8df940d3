// Ranking several seeds' hits, the seed-search errors and the system
// collection labels of the similarity tools.
#include <gtest/gtest.h>

#include "domain_similarity/seed_search.h"
#include "mcp_support/similarity_support.h"

namespace orvane::mcp_support {
namespace {

using domain::similarity::SimilarHit;

std::vector<std::pair<int, int>> keys(const RankedHits& r) {
  std::vector<std::pair<int, int>> out;
  for (const auto& h : r.hits) out.emplace_back(h.library_id, static_cast<int>(h.file_id));
  return out;
}

TEST(RankSeedHits, MoreSeedsBeatAHigherAverageAndTiesGoByKey) {
  // (1,1) found by three seeds at 0.5; (1,2) by two at 0.9; (2,1) and (1,3)
  // by one each at the same 0.7; (1,9) is a member of the source.
  std::vector<std::vector<SimilarHit>> lists = {
      {{1, 2, 0.9f}, {2, 1, 0.7f}, {1, 1, 0.5f}, {1, 9, 0.99f}},
      {{1, 2, 0.9f}, {1, 3, 0.7f}, {1, 1, 0.5f}},
      {{1, 1, 0.5f}, {1, 9, 0.95f}},
  };
  MemberSet members{{1, 9}};
  RankedHits all = rank_seed_hits(lists, members, 1, 10);
  EXPECT_EQ(keys(all), (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}, {1, 3}, {2, 1}}));
  EXPECT_FLOAT_EQ(all.hits[0].score, 0.5f);
  EXPECT_FLOAT_EQ(all.hits[1].score, 0.9f);
  // The histogram counts every candidate, before the filter and the cut.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> histogram = {{3, 1}, {2, 1}, {1, 2}};
  EXPECT_EQ(all.histogram, histogram);

  struct Case {
    std::uint32_t min_hits;
    std::size_t limit;
    std::vector<std::pair<int, int>> want;
  } cases[] = {
      {2, 10, {{1, 1}, {1, 2}}},
      {3, 10, {{1, 1}}},
      {4, 10, {}},
      {1, 2, {{1, 1}, {1, 2}}},
      {1, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.min_hits) + " " + std::to_string(c.limit));
    RankedHits r = rank_seed_hits(lists, members, c.min_hits, c.limit);
    EXPECT_EQ(keys(r), c.want);
    EXPECT_EQ(r.histogram, histogram);
  }
}

TEST(CheckSeedEmbedding, TheTwoSeedFailuresAreTheCallersAndTheRestOurs) {
  struct Case {
    std::string failure;
    int code;
    std::string_view message;
    bool model = true;  // whether the audio model is installed
  } cases[] = {
      {std::string(domain::similarity::kSeedMissing), mcp::kInvalidParams, kSeedMissingMessage},
      {std::string(domain::similarity::kSeedNotReady), mcp::kInvalidParams, kSeedNotReadyMessage},
      {std::string(domain::similarity::kSeedNotReady), mcp::kInvalidParams, kAudioModelMissingMessage, false},
      {std::string(domain::similarity::kSeedDecoderMissing), mcp::kInvalidParams, kSeedDecoderMissingMessage},
      {std::string(domain::similarity::kSeedAnalysisFailed), mcp::kInvalidParams, kSeedAnalysisFailedMessage},
      {std::string(domain::similarity::kSeedAnalysisFailed), mcp::kInvalidParams, kSeedAnalysisFailedMessage, false},
      {"SIMILAR_SEED_MISSING ", mcp::kInternalError, "similar search failed"},  // compared byte for byte
      {"database is locked", mcp::kInternalError, "similar search failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure + (c.model ? "" : " without the model"));
    mcp::McpError e = check_seed_embedding(c.failure, c.model);
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.message, c.message);
    EXPECT_FALSE(e.data.has_value());
  }
  EXPECT_EQ(kSeedNotReadyMessage.substr(kSeedNotReadyMessage.size() - 18), "instead of waiting");
}

// A seed whose results the database would not take is the caller's to tell
// the user, with the database's words in the text; a seed among several is
// skipped for it as for the other seed failures, and an error of the search
// itself is not.
TEST(CheckSeedEmbedding, ASeedWhoseResultsCouldNotBeStoredCarriesTheDatabaseWords) {
  const std::string unstored = domain::similarity::seed_unstored_failure("sqlite error: database or disk is full");
  mcp::McpError told = check_seed_embedding(unstored, true);
  EXPECT_EQ(told.code, mcp::kInvalidParams);
  std::string want(kSeedUnstoredMessage);
  want.replace(want.find("{}"), 2, "sqlite error: database or disk is full");
  EXPECT_EQ(told.message, want);
  EXPECT_EQ(told.message.find("{}"), std::string::npos);
  EXPECT_EQ(check_seed_embedding(unstored, false).message, kAudioModelMissingMessage) << "without the model, the model";
  EXPECT_EQ(check_seed_embedding(domain::similarity::seed_unstored_failure(""), true).message.find("()"),
            std::string::npos);

  for (const std::string& failure : {unstored, std::string(domain::similarity::kSeedNotReady),
                                     std::string(domain::similarity::kSeedAnalysisFailed)})
    EXPECT_TRUE(is_seed_failure(failure)) << failure;
  for (const std::string& failure : {std::string("database is locked"), std::string("SIMILAR_SEED_UNSTORED")})
    EXPECT_FALSE(is_seed_failure(failure)) << failure;
}

TEST(ParseSystemCollection, LabelsForTheActivityRecord) {
  struct Case {
    std::optional<std::string> text;
    std::string label;
  } cases[] = {
      {std::nullopt, "-"}, {"CHECK", "check"}, {" Scratch ", "scratch"}, {"history", "history"},
      {"", "invalid"},     {"checked", "invalid"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_system_collection(c.text), c.label) << c.text.value_or("(absent)");
}

}  // namespace
}  // namespace orvane::mcp_support
