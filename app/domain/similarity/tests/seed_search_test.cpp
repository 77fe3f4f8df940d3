// Seeds and the one-call search from a seed: where a seed's embedding comes
// from, which seeds are missing or not ready, and the limits applied.
#include "domain_similarity/seed_search.h"

#include <gtest/gtest.h>

#include <map>

#include "audio_core/decoder_library.h"
#include "domain_similarity/index_loader.h"
#include "domain_similarity/lamp_counts.h"
#include "similarity_db_fixture.h"

namespace orvane::domain::similarity {
namespace {

class FakeScratch final : public ScratchSeeds {
 public:
  std::map<std::uint32_t, std::vector<std::byte>> stored;
  std::set<std::uint32_t> items;
  std::vector<std::uint32_t> asked;
  Result<std::optional<std::vector<std::byte>>, std::string> stored_embedding(std::uint32_t id) override {
    auto it = stored.find(id);
    if (it == stored.end()) return std::optional<std::vector<std::byte>>();
    return std::optional<std::vector<std::byte>>(it->second);
  }
  Result<bool, std::string> item_exists(std::uint32_t id) override {
    asked.push_back(id);
    return items.contains(id);
  }
  std::map<std::uint32_t, std::string_view> failures;
  Result<std::optional<std::string_view>, std::string> analysis_failure(std::uint32_t id) override {
    auto it = failures.find(id);
    if (it == failures.end()) return std::optional<std::string_view>();
    return std::optional<std::string_view>(it->second);
  }
};

std::vector<std::byte> bytes_of(const Vec& v) {
  auto b = std::as_bytes(std::span(v));
  return {b.begin(), b.end()};
}

using SeedSearchTest = SimilarityDbTest;

TEST_F(SeedSearchTest, LibrarySeedsFromIndexThenStoreElseMissingOrNotReady) {
  const auto uuid = add_lib(3);
  for (std::int64_t f : {17, 18, 19}) add_file(uuid, f);
  store_embedding(uuid, 17, axis(1));
  ASSERT_TRUE(load_similarity_index(*db, *state));
  store_embedding(uuid, 18, axis(2));  // stored after the load: not indexed
  {
    std::unique_lock lock(state->index_lock());
    state->index().quantize_embedding(3, 19, axis(9));
  }
  struct Case {
    std::uint32_t lib;
    std::int64_t file;
    std::optional<std::size_t> axis;
    std::string error;
  };
  const Case cases[] = {
      {3, 17, 1, ""}, {3, 18, 2, ""}, {3, 19, 9, ""},
      {3, 20, std::nullopt, std::string(kSeedMissing)},
      {4, 17, std::nullopt, std::string(kSeedMissing)},
  };
  for (const auto& c : cases) {
    auto got = seed_embedding(*db, *state, nullptr, c.lib, c.file);
    if (c.axis) {
      ASSERT_TRUE(got) << c.file << ": " << got.error();
      EXPECT_NEAR((*got)[*c.axis], 1.0f, 0.01f) << c.file;
    } else {
      ASSERT_FALSE(got) << c.lib << "/" << c.file;
      EXPECT_EQ(got.error(), c.error) << c.lib << "/" << c.file;
    }
  }
  add_file(uuid, 21);  // catalogued, never analysed
  auto not_ready = seed_embedding(*db, *state, nullptr, 3, 21);
  ASSERT_FALSE(not_ready);
  EXPECT_EQ(not_ready.error(), kSeedNotReady);
}

// A compressed seed on a machine without the decoder library will never be
// analysed: it says so rather than asking the caller to wait.
TEST_F(SeedSearchTest, ACompressedSeedWithoutTheDecoderSaysSo) {
  const auto uuid = add_lib(3);
  lib_exec(*db, uuid,
           "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at, "
           "format_type) VALUES (31, 'a.mp3', 'a.mp3', 'mp3', 1, 1, 0, 'mp3'), "
           "(32, 'b.wav', 'b.wav', 'wav', 1, 1, 0, 'wav'), (33, 'c.flac', 'c.flac', 'flac', 1, 1, 0, 'flac')");
  struct Case {
    std::int64_t file;
    bool decoder_missing;
    std::string_view error;
  };
  const Case cases[] = {
      {31, true, kSeedDecoderMissing}, {33, true, kSeedDecoderMissing}, {32, true, kSeedNotReady},
      {31, false, kSeedNotReady},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.file << (c.decoder_missing ? " without the decoder" : " with it"));
    audio_core::g_decoder_library_hidden_for_tests = c.decoder_missing;
    auto got = seed_embedding(*db, *state, nullptr, 3, c.file);
    audio_core::g_decoder_library_hidden_for_tests = false;
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.error);
  }
}

// A seed whose file the analysis could not read says so for as long as the
// file is the one that failed; one whose row changed since waits again.
TEST_F(SeedSearchTest, ASeedTheAnalysisCouldNotReadSaysSoUntilItsFileChanges) {
  const auto uuid = add_lib(3);
  for (std::int64_t f : {41, 42, 43}) add_file(uuid, f);  // each of size 1 and mtime 1
  state->note_analysis_failed(uuid, 41, {1, 1});
  state->note_analysis_failed(uuid, 42, {1, 0});  // the file has changed since
  state->note_analysis_failed(uuid, 43, {1, 1});
  state->clear_analysis_failed(uuid, 43);         // and a later analysis read it
  state->note_analysis_failed(lib_uuid(4), 41, {1, 1});
  struct Case {
    std::uint32_t lib;
    std::int64_t file;
    std::string_view error;
  };
  const Case cases[] = {{3, 41, kSeedAnalysisFailed}, {3, 42, kSeedNotReady}, {3, 43, kSeedNotReady}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto got = seed_embedding(*db, *state, nullptr, c.lib, c.file);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.error);
  }
  // A scratch item's failure is its store's to tell.
  FakeScratch scratch;
  scratch.items = {5, 6};
  scratch.failures[5] = kSeedAnalysisFailed;
  scratch.failures[6] = kSeedDecoderMissing;
  EXPECT_EQ(seed_embedding(*db, *state, &scratch, 0, 5).error(), kSeedAnalysisFailed);
  EXPECT_EQ(seed_embedding(*db, *state, &scratch, 0, 6).error(), kSeedDecoderMissing);
}

TEST_F(SeedSearchTest, ScratchSeeds) {
  FakeScratch scratch;
  scratch.stored[5] = bytes_of(axis(5));
  scratch.stored[6] = std::vector<std::byte>(100);  // wrong size: not ready
  scratch.items = {5, 6};
  state->stage_scratch_embedding(7, axis(7));
  auto staged = seed_embedding(*db, *state, nullptr, 0, 7);
  ASSERT_TRUE(staged);
  EXPECT_NEAR((*staged)[7], 1.0f, 0.01f);
  EXPECT_EQ(seed_embedding(*db, *state, nullptr, 0, 5).error(), kSeedMissing) << "no scratch store";
  auto stored = seed_embedding(*db, *state, &scratch, 0, 5);
  ASSERT_TRUE(stored);
  EXPECT_EQ((*stored)[5], 1.0f);
  EXPECT_EQ(seed_embedding(*db, *state, &scratch, 0, 6).error(), kSeedNotReady);
  EXPECT_EQ(seed_embedding(*db, *state, &scratch, 0, 8).error(), kSeedMissing);
  EXPECT_EQ(seed_embedding(*db, *state, &scratch, 0, std::int64_t{1} << 33).error(), kSeedMissing);
  EXPECT_EQ(scratch.asked.back(), 4294967295u) << "ids beyond 32 bits are asked as the largest";
}

// While the lamp of a seed's library (or of Scratch) says the database would
// not take the analysis results, a seed that would wait says that, with the
// database's words; the next run's start makes it wait again. A seed with its
// embedding, one that is gone and one whose file could not be read say what
// they said before.
TEST_F(SeedSearchTest, ASeedWhoseLibraryCouldNotStoreItsResultsSaysSoWithTheDatabaseWords) {
  const auto uuid = add_lib(7);
  for (std::int64_t f : {71, 72, 73}) add_file(uuid, f);
  store_embedding(uuid, 71, axis(1));
  state->note_analysis_failed(uuid, 73, {1, 1});
  FakeScratch scratch;
  scratch.items = {9};
  auto& ledger = process_lamp_book().ledger();
  ledger.remember(ProgressPayload::run(7, 1, 3, true, std::nullopt, 0, 0, 2, "database or disk is full"));
  ledger.remember(ProgressPayload::run(0, 1, 1, false, std::nullopt, 0, 0, 1, "disk I/O error"));
  struct Case {
    std::uint32_t lib;
    std::int64_t file;
    std::string error;  // none: found
  };
  const Case cases[] = {
      {7, 71, ""},
      {7, 72, "SIMILAR_SEED_UNSTORED: database or disk is full"},
      {7, 73, std::string(kSeedAnalysisFailed)},
      {7, 74, std::string(kSeedMissing)},
      {0, 9, "SIMILAR_SEED_UNSTORED: disk I/O error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.lib << "/" << c.file);
    auto got = seed_embedding(*db, *state, &scratch, c.lib, c.file);
    if (c.error.empty()) {
      EXPECT_TRUE(got);
      continue;
    }
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.error);
  }
  EXPECT_EQ(seed_unstored_words(seed_embedding(*db, *state, &scratch, 7, 72).error()), "database or disk is full");
  EXPECT_EQ(seed_unstored_words(kSeedNotReady), std::nullopt);

  ledger.remember(ProgressPayload::run(7, 0, 3, true, std::nullopt, 0));
  ledger.remember(ProgressPayload::run(0, 0, 1, true, std::nullopt, 0));
  EXPECT_EQ(seed_embedding(*db, *state, &scratch, 7, 72).error(), kSeedNotReady);
  EXPECT_EQ(seed_embedding(*db, *state, &scratch, 0, 9).error(), kSeedNotReady);
}

TEST_F(SeedSearchTest, FindSimilarLoadsExcludesTheSeedAndCapsTheLimit) {
  const auto uuid = add_lib(1);
  // 5,100 files close to axis 0 and the seed itself.
  lib_exec(*db, uuid,
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5101) "
           "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at) "
           "SELECT i, 'f' || i || '.wav', 'f.wav', 'wav', 1, 1, 0 FROM n");
  dbs::db::with_analysis_mut(*db, [&](dbs::Connection& c) {
    dbs::testing::exec(c, "BEGIN");
    auto stmt = c.prepare("INSERT INTO audio_features VALUES (?1, ?2, ?3, ?4, ?5, 0)");
    ASSERT_TRUE(stmt);
    for (std::int64_t f = 1; f <= 5101; ++f) {
      Vec v = axis(0);
      v[1 + static_cast<std::size_t>(f % 500)] = 0.2f;
      stmt->reset();
      ASSERT_TRUE(stmt->bind(1, std::string_view(uuid)));
      ASSERT_TRUE(stmt->bind(2, f));
      ASSERT_TRUE(stmt->bind(3, dbs::kClapExtractorName));
      ASSERT_TRUE(stmt->bind(4, dbs::kClapExtractorVersion));
      ASSERT_TRUE(stmt->bind(5, std::as_bytes(std::span(v))));
      ASSERT_TRUE(stmt->execute());
    }
    dbs::testing::exec(c, "COMMIT");
  });
  auto hits = find_similar_by_seed(*db, *state, nullptr, 1, 1, 10000, nullptr);
  ASSERT_TRUE(hits) << hits.error();
  EXPECT_EQ(state->load_state(), LoadState::Loaded);
  EXPECT_EQ(hits->size(), kMaxSimilarLimit);
  for (const auto& h : *hits) ASSERT_NE(h.file_id, 1);
  auto plain = find_similar_by_seed(*db, *state, nullptr, 1, 1, std::nullopt, nullptr);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->size(), kDefaultSimilarLimit);
  auto missing = find_similar_by_seed(*db, *state, nullptr, 1, 999999, 10, nullptr);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), kSeedMissing);
}

}  // namespace
}  // namespace orvane::domain::similarity
