#pragma once
// The search group's catalogue with a similarity index: library 1's kicks
// 1-5 sound alike, kicks 6, 7 and 8 lie at cosines 0.45, 0.55 and 0.65 from
// them, kicks 9 and 10 are not analysed, library 2's rain sounds alike and
// nothing like the kicks.
#include <cmath>
#include <shared_mutex>
#include <string_view>
#include <vector>

#include "database/full_scan.h"
#include "domain_similarity/similarity_state.h"
#include "search_harness.h"

namespace orvane::mcp_tools::testing {

using Vec = std::array<float, domain::similarity::kEmbeddingDim>;

// `cosine` from the first axis, the rest on axis `other`.
inline Vec toward_first(float cosine, std::size_t other) {
  Vec v{};
  v[0] = cosine;
  v[other] = std::sqrt(1.0f - cosine * cosine);
  return v;
}

class SimilarityToolsTest : public SearchToolsTest {
 protected:
  SimilarityToolsTest() {
    for (int i = 1; i <= 5; ++i) store_embedding(1, i, toward_first(1.0f, 1));
    store_embedding(1, 6, toward_first(0.45f, 2));
    store_embedding(1, 7, toward_first(0.55f, 3));
    store_embedding(1, 8, toward_first(0.65f, 4));
    Vec rain{};
    rain[1] = 1.0f;
    for (int i = 1; i <= 10; ++i) store_embedding(2, i, rain);
    similarity = std::make_shared<domain::similarity::SimilarityState>(tmp.path() / "similarity");
    registry->manage(similarity);
  }

  void store_embedding(int library, std::int64_t file, const Vec& v) {
    infra::database::db::with_analysis_mut(*db, [&](infra::database::Connection& c) {
      auto stmt = c.prepare("INSERT OR REPLACE INTO audio_features VALUES (?1, ?2, ?3, ?4, ?5, 0)");
      ASSERT_TRUE(stmt);
      const std::string uuid = domain::search::testing::lib_uuid(library);
      ASSERT_TRUE(stmt->bind(1, std::string_view(uuid)));
      ASSERT_TRUE(stmt->bind(2, file));
      ASSERT_TRUE(stmt->bind(3, infra::database::kClapExtractorName));
      ASSERT_TRUE(stmt->bind(4, infra::database::kClapExtractorVersion));
      ASSERT_TRUE(stmt->bind(5, std::as_bytes(std::span(v))));
      ASSERT_TRUE(stmt->execute());
    });
  }
  // An embedding computed while the program runs, as the analysis adds it.
  void analyse_now(int library, std::int64_t file, const Vec& v) {
    std::unique_lock lock(similarity->index_lock());
    similarity->index().quantize_embedding(library, file, v);
  }

  std::string handle_of(const char* search_args) { return search(search_args)["result_handle"].get<std::string>(); }

  // What orvane_similar answers for a seed of `handle`, with the model in
  // place or not: found (`starts` empty) or refused with a text that begins
  // with `starts`.
  struct SeedAnswer {
    const char* name;
    bool model;
    int index;
    std::string starts;
  };
  void expect_seed_answers(const std::string& handle, const std::vector<SeedAnswer>& cases,
                           std::string_view never_says = {}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      audio_model = c.model;
      Answer a = call("orvane_similar", json::Json{{"result_handle", handle}, {"index", c.index}});
      if (c.starts.empty()) {
        EXPECT_TRUE(a.ok) << a.message;
        continue;
      }
      ASSERT_FALSE(a.ok);
      EXPECT_EQ(a.code, mcp::kInvalidParams);
      EXPECT_EQ(a.message.rfind(c.starts, 0), 0u) << a.message;
      if (!never_says.empty()) {
        EXPECT_EQ(a.message.find(never_says), std::string::npos) << a.message;
      }
    }
  }

  std::shared_ptr<domain::similarity::SimilarityState> similarity;
};

}  // namespace orvane::mcp_tools::testing
