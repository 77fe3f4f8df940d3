// A worker cycle with the audio model present: the index is loaded, the files
// get their embeddings with their waveforms, and the library's segment file is
// rewritten so a later start finds them on disk.
#include "domain_similarity/worker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "domain_similarity/index_loader.h"
#include "domain_similarity/seed_search.h"
#include "infra_models/audio_embedder.h"
#include "fixture.h"
#include "scan/file_system.h"
#include "test_support/deadline.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"

namespace orvane::domain::similarity {
namespace {

namespace fs = std::filesystem;
namespace dbs = infra::database;

class ModelHost final : public WorkerHost {
 public:
  ModelHost(dbs::Db& db, SimilarityState& state, fs::path model) : db_(db), state_(state), model_(std::move(model)) {}
  dbs::Db* db() override { return &db_; }
  bool exiting() override { return false; }
  bool library_busy(std::uint32_t) override { return false; }
  std::uint64_t library_claim_count(std::uint32_t) override { return 0; }
  bool root_marked_missing(std::uint32_t) override { return false; }
  Result<void, std::string> emit(const json::Json&) override { return {}; }
  std::uint32_t parallelism() override { return 2; }
  SimilarityState* similarity() override { return &state_; }
  // As the program looks for it: only a file that is there.
  std::optional<fs::path> audio_model_path() override {
    if (!fs::exists(model_)) return std::nullopt;
    return model_;
  }
  std::size_t embedder_pool_size() override { return 2; }

 private:
  dbs::Db& db_;
  SimilarityState& state_;
  fs::path model_;
};

// A library of three sound files, catalogued and not analyzed yet.
void add_three_sounds(dbs::Db& db, const fs::path& root, const std::string& uuid) {
  fs::create_directories(root);
  dbs::testing::add_library(db, 1, uuid, "Foley", "'" + root.string() + "'");
  const fs::path audio = ORVANE_AUDIO_FIXTURES;
  int id = 0;
  for (const char* fixture : {"wav_24_48000_mono.wav", "wav_16_44100_stereo.wav", "flac_24_48000_mono.flac"}) {
    const std::string name = "f" + std::to_string(++id) + fs::path(fixture).extension().string();
    fs::copy_file(audio / fixture, root / name);
    auto info = infra::scan::real_file_system().stat(root / name, true);
    ASSERT_TRUE(info);
    dbs::testing::lib_exec(db, uuid,
                           "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, "
                           "scanned_at) VALUES (" + std::to_string(id) + ", '" + name + "', '" + name + "', 'wav', " +
                               std::to_string(info->size_bytes) + ", " + std::to_string(info->mtime_secs) + ", 0)");
  }
}

bool make_tiny_model(const fs::path& folder) {
  const std::string command = std::string(ORVANE_SYSTEM_PYTHON) + " " + ORVANE_TINY_MODELS + " " + folder.string();
  return std::system(command.c_str()) == 0;
}

// Started without the model, the worker makes the waveforms only; the model
// put in place afterwards is taken up when a similar search meets a sound
// that still waits for its embedding, without a restart.
TEST(WorkerWithModel, AModelPutInPlaceWhileRunningIsTakenUpAtTheNextSimilarSearch) {
  orvane::testing::TempDir tmp;
  auto db = dbs::testing::open_test_db(tmp / "db");
  const std::string uuid = dbs::testing::lib_uuid(1);
  add_three_sounds(db, tmp / "sfx", uuid);
  SimilarityState state(tmp / "similarity");
  const fs::path models = tmp / "models";
  ModelHost host(db, state, models / infra::models::kAudioModelFile);
  SimilarityWorkerSignal signal;
  std::thread worker([&] { similarity_worker_loop(host, signal); });
  signal.wake();
  orvane::testing::require_eventually([&] { return state.library_analysis().waiting() && !signal.pending(); },
                                      "the first cycle leaves the embeddings for want of the model");
  EXPECT_EQ(seed_embedding(db, state, nullptr, 1, 1).error(), kSeedNotReady);

  fs::create_directories(models);
  ASSERT_TRUE(make_tiny_model(models));
  EXPECT_EQ(seed_embedding(db, state, nullptr, 1, 1).error(), kSeedNotReady);
  orvane::testing::require_eventually([&] { return seed_embedding(db, state, nullptr, 1, 1).has_value(); },
                                      "the seed is analyzed once the model is there", std::chrono::seconds(60));
  EXPECT_FALSE(state.library_analysis().waiting());
  signal.close();
  worker.join();
}

TEST(WorkerWithModel, CycleEmbedsAndPersistsTheSegment) {
  orvane::testing::TempDir tmp;
  auto db = dbs::testing::open_test_db(tmp / "db");
  const fs::path root = tmp / "sfx";
  fs::create_directories(root);
  const std::string uuid = dbs::testing::lib_uuid(1);
  dbs::testing::add_library(db, 1, uuid, "Foley", "'" + root.string() + "'");
  const fs::path audio = ORVANE_AUDIO_FIXTURES;
  int id = 0;
  for (const char* fixture : {"wav_24_48000_mono.wav", "wav_16_44100_stereo.wav", "flac_24_48000_mono.flac"}) {
    const std::string name = "f" + std::to_string(++id) + fs::path(fixture).extension().string();
    fs::copy_file(audio / fixture, root / name);
    auto info = infra::scan::real_file_system().stat(root / name, true);
    ASSERT_TRUE(info);
    dbs::testing::lib_exec(db, uuid,
                           "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, "
                           "scanned_at) VALUES (" + std::to_string(id) + ", '" + name + "', '" + name + "', 'wav', " +
                               std::to_string(info->size_bytes) + ", " + std::to_string(info->mtime_secs) + ", 0)");
  }
  const std::string command = std::string(ORVANE_SYSTEM_PYTHON) + " " + ORVANE_TINY_MODELS + " " + (tmp / "models").string();
  ASSERT_EQ(std::system(command.c_str()), 0);

  SimilarityState state(tmp / "similarity");
  ModelHost host(db, state, tmp / "models" / infra::models::kAudioModelFile);
  run_worker_cycle(host);
  EXPECT_EQ(state.load_state(), LoadState::Loaded);
  {
    std::shared_lock lock(state.index_lock());
    for (int f = 1; f <= 3; ++f) EXPECT_TRUE(state.index().indexed_embedding(1, f)) << f;
  }
  auto segment = open_segment_file(segment_path(state.root(), uuid));
  ASSERT_TRUE(segment) << segment.error().message;
  EXPECT_EQ((*segment)->count(), 3u);

  // A second cycle finds nothing left to do.
  run_worker_cycle(host);
  auto again = open_segment_file(segment_path(state.root(), uuid));
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)->count(), 3u);
}

// The run's statistics average each file's windows over the files embedded,
// not over the embeddings stored: a file changed under the analysis is
// embedded and discarded, and the average stays within the largest count.
TEST(WorkerWithModel, TheRunsAverageWindowsAreOfTheFilesEmbedded) {
  orvane::testing::TempDir tmp;
  auto db = dbs::testing::open_test_db(tmp / "db");
  const std::string uuid = dbs::testing::lib_uuid(1);
  add_three_sounds(db, tmp / "sfx", uuid);
  // The third file's row says another time than its file: its results are discarded.
  dbs::testing::lib_exec(db, uuid, "UPDATE lib.files SET modified_at = modified_at + 60 WHERE id = 3");
  ASSERT_TRUE(make_tiny_model(tmp / "models"));
  SimilarityState state(tmp / "similarity");
  ModelHost host(db, state, tmp / "models" / infra::models::kAudioModelFile);
  orvane::testing::LogCapture log("info");
  run_worker_cycle(host);
  const std::string& text = log.text();
  const auto line_at = text.find("library の BG 統合解析完了 (解析統計)");
  ASSERT_NE(line_at, std::string::npos) << text;
  const std::string line = text.substr(line_at, text.find('\n', line_at) - line_at);
  const auto figure = [&](const std::string& key) {
    const auto at = line.find(" " + key + "=");
    return at == std::string::npos ? -1.0 : std::stod(line.substr(at + key.size() + 2));
  };
  EXPECT_EQ(figure("analyzed"), 2) << line;
  EXPECT_EQ(figure("discarded"), 1) << line;
  EXPECT_GT(figure("max_windows"), 0) << line;
  EXPECT_LE(figure("avg_windows"), figure("max_windows")) << line;
}

}  // namespace
}  // namespace orvane::domain::similarity
