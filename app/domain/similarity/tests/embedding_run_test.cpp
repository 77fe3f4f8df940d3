// Analysis runs with an audio model (a tiny one of the real one's names and
// shapes): embeddings are stored and staged into the similarity index from the
// same decode pass as the waveform, and taken back when the catalogue row was
// rewritten meanwhile; a file changed on disk stores nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <shared_mutex>

#include "domain_similarity/analysis_run.h"
#include "fixture.h"
#include "scan/file_system.h"

// ONNX Runtime keeps a few process-wide allocations for the life of the
// process; the leak checker of the sanitizer build is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libonnxruntime.so\n"; }

namespace orvane::domain::similarity {
namespace {

namespace fs = std::filesystem;
namespace dbs = infra::database;

const fs::path kAudio = ORVANE_AUDIO_FIXTURES;

class EmbeddingRun : public dbs::testing::DbTest {
 protected:
  void SetUp() override {
    db.emplace(dbs::testing::open_test_db(data_dir()));
    root = tmp.path() / "sfx";
    fs::create_directories(root);
    dbs::testing::add_library(*db, 1, uuid, "Foley", "'" + root.string() + "'");
    const std::string command = std::string(ORVANE_SYSTEM_PYTHON) + " " + ORVANE_TINY_MODELS + " " +
                                (tmp.path() / "models").string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto opened = infra::models::open_audio_embedder(tmp.path() / "models" / infra::models::kAudioModelFile, 1);
    ASSERT_TRUE(opened) << opened.error();
    embedder = std::move(*opened);
    state.emplace(tmp.path() / "similarity");
  }

  WorkItem add_file(std::int64_t id, const std::string& name, const std::string& fixture) {
    fs::copy_file(kAudio / fixture, root / name);
    auto info = infra::scan::real_file_system().stat(root / name, true);
    EXPECT_TRUE(info);
    dbs::testing::lib_exec(*db, uuid,
                           "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, "
                           "scanned_at) VALUES (" + std::to_string(id) + ", '" + name + "', '" + name + "', 'wav', " +
                               std::to_string(info->size_bytes) + ", " + std::to_string(info->mtime_secs) + ", 0)");
    return {id, root / name, info->size_bytes, true, true};
  }

  RunInputs inputs(std::vector<WorkItem> items) {
    RunInputs in;
    in.db = &*db;
    in.library_id = 1;
    in.library_uuid = uuid;
    in.items = std::move(items);
    in.parallelism = 4;
    in.embedders = {embedder.get()};
    in.similarity = &*state;
    in.now_secs = [] { return std::int64_t{1700000000}; };
    return in;
  }

  std::optional<std::vector<std::byte>> stored(std::int64_t file_id) {
    return dbs::db::with_analysis(*db, [&](dbs::Connection& c) -> std::optional<std::vector<std::byte>> {
      auto stmt = c.prepare("SELECT value FROM audio_features WHERE library_uuid = ?1 AND file_id = ?2");
      EXPECT_TRUE(stmt);
      EXPECT_TRUE(stmt->bind(1, std::string_view(uuid)));
      EXPECT_TRUE(stmt->bind(2, file_id));
      if (!stmt->step().value_or(false)) return std::nullopt;
      return stmt->get_blob(0).value_or(std::vector<std::byte>{});
    });
  }
  bool indexed(std::int64_t file_id) {
    std::shared_lock lock(state->index_lock());
    return state->index().indexed_embedding(1, file_id).has_value();
  }

  std::optional<dbs::Db> db;
  fs::path root;
  const std::string uuid = dbs::testing::lib_uuid(1);
  std::unique_ptr<infra::models::AudioEmbedder> embedder;
  std::optional<SimilarityState> state;
};

TEST_F(EmbeddingRun, EmbeddingsAreStoredAndStagedWithTheWaveform) {
  auto mono = add_file(1, "mono.wav", "wav_24_48000_mono.wav");
  auto stereo = add_file(2, "stereo.wav", "wav_16_44100_stereo.wav");
  const auto summary = run_analysis_threads(inputs({mono, stereo}));
  EXPECT_EQ(summary.threads, 1u) << "no more threads than embedders";
  EXPECT_EQ(summary.embeddings, 2u);
  EXPECT_EQ(summary.waveforms, 2u);
  for (std::int64_t id : {1, 2}) {
    auto value = stored(id);
    ASSERT_TRUE(value) << id;
    ASSERT_EQ(value->size(), 2048u);
    std::vector<float> v(512);
    std::memcpy(v.data(), value->data(), 2048);
    double sum = 0;
    for (float x : v) sum += double{x} * x;
    EXPECT_NEAR(sum, 1.0, 1e-4) << "unit length";
    EXPECT_TRUE(indexed(id));
  }
}

TEST_F(EmbeddingRun, ARowRewrittenDuringAnalysisTakesTheEmbeddingBack) {
  auto item = add_file(1, "mono.wav", "wav_24_48000_mono.wav");
  auto in = inputs({item});
  std::atomic<bool> rewritten{false};
  // Called just before the results are stored: the scanner rewrites the row.
  in.now_secs = [&] {
    if (!rewritten.exchange(true)) dbs::testing::lib_exec(*db, uuid, "UPDATE lib.files SET modified_at = modified_at + 5");
    return std::int64_t{1700000000};
  };
  const auto summary = run_analysis_threads(in);
  EXPECT_EQ(summary.discarded, 1u);
  EXPECT_EQ(summary.embeddings, 0u);
  EXPECT_FALSE(stored(1)) << "the committed embedding was taken back";
  EXPECT_FALSE(indexed(1));
}

TEST_F(EmbeddingRun, AFileTouchedMidAnalysisStoresNothing) {
  auto item = add_file(1, "mono.wav", "wav_24_48000_mono.wav");
  auto in = inputs({item});
  in.now_secs = [&] {
    std::ofstream(root / "mono.wav", std::ios::app) << "more";
    return std::int64_t{1700000000};
  };
  const auto summary = run_analysis_threads(in);
  EXPECT_EQ(summary.discarded, 1u);
  EXPECT_FALSE(stored(1));
  EXPECT_FALSE(indexed(1));
  // Parked with the row's values, so later cycles wait for the row to be synced.
  std::lock_guard lock(state->discarded_rows_lock());
  const auto& parked = state->discarded_rows()[uuid];
  ASSERT_EQ(parked.count(1), 1u);
  EXPECT_EQ(parked.at(1).first, static_cast<std::int64_t>(item.size_bytes));
}

TEST_F(EmbeddingRun, GenerationStampsOnlyForALibraryThatStillExists) {
  for (bool deleted : {false, true}) {
    SCOPED_TRACE(deleted ? "library deleted while the file was analysed" : "library present");
    dbs::testing::lib_exec(*db, uuid, "DELETE FROM lib.files");
    dbs::testing::core_exec(*db, "DELETE FROM file_scan_gens");
    dbs::testing::core_exec(
        *db, "INSERT OR REPLACE INTO library_full_scan VALUES ('" + uuid + "', 3, 3, 2, 1, 1)");
    fs::remove(root / "mono.wav");
    auto in = inputs({add_file(1, "mono.wav", "wav_24_48000_mono.wav")});
    // Called after the row was read and just before the results are stored.
    in.now_secs = [&] {
      if (deleted) {
        dbs::testing::core_exec(*db, "DELETE FROM libraries WHERE uuid = '" + uuid + "'");
        dbs::testing::core_exec(
            *db, "DELETE FROM library_full_scan WHERE library_uuid = '" + uuid + "'");
      }
      return std::int64_t{1700000000};
    };
    const auto summary = run_analysis_threads(in);
    EXPECT_EQ(summary.waveforms, 1u);
    EXPECT_EQ(
        dbs::testing::core_i64(*db, "SELECT COUNT(*) FROM file_scan_gens WHERE library_uuid = '" +
                                        uuid + "' AND wf_gen = 3 AND emb_gen = 3"),
        deleted ? 0 : 1);
  }
}

TEST(EmbeddingWindows, StrideKeepsAtMost24Windows) {
  EXPECT_EQ(embedding_window_stride(48000 * 5, 48000), 1u);
  EXPECT_EQ(embedding_window_stride(48000 * 240, 48000), 1u);
  EXPECT_EQ(embedding_window_stride(48000 * 250, 48000), 2u);
  EXPECT_EQ(embedding_window_stride(0, 0), 1u);
}

}  // namespace
}  // namespace orvane::domain::similarity
