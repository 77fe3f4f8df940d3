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

#include <fmt/format.h>

#include "base/logging.h"
#include "database/full_scan.h"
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

// Runs run_analysis_threads with a tiny audio model over copied WAV files and checks what ends up
// in the database, the index and the summary. EmbeddingRun prepares the catalogue, the model and
// the similarity state; add_file puts a file both on disk and in lib.files, and inputs() ties them
// into a run. Most tests replace now_secs, which the run calls between decoding a file and storing
// its results, to change the catalogue, the disk or a stop flag at that moment. stored() and
// indexed() then show what stayed in the database and in the index.
const fs::path kAudio = ORVANE_AUDIO_FIXTURES;

class EmbeddingRun : public dbs::testing::DbTest {
 protected:
  void SetUp() override {
    db.emplace(dbs::testing::open_test_db(data_dir()));
    root = tmp.path() / "sfx";
    fs::create_directories(root);
    dbs::testing::add_library(*db, 1, uuid, "Foley", "'" + root.string() + "'");
    // A Python script writes the model into the models folder, so it has to finish before the
    // embedder is opened. If it exits with an error, the ASSERT ends SetUp and gtest skips the
    // test body.
    const std::string command = std::string(ORVANE_SYSTEM_PYTHON) + " " + ORVANE_TINY_MODELS + " " +
                                (tmp.path() / "models").string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto opened = infra::models::open_audio_embedder(tmp.path() / "models" / infra::models::kAudioModelFile, 1);
    ASSERT_TRUE(opened) << opened.error();
    embedder = std::move(*opened);
    state.emplace(tmp.path() / "similarity");
  }

  // The row takes its size and time from the copied file, so catalogue and disk agree when a run
  // starts; a test then breaks that agreement on one side only.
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
    // A plain pointer: the fixture keeps ownership of the embedder and the state, so the inputs
    // must not be used after it is gone. One embedder also limits the run to one thread, although
    // parallelism is 4.
    in.embedders = {embedder.get()};
    in.similarity = &*state;
    in.now_secs = [] { return std::int64_t{1700000000}; };
    return in;
  }

  // Gives nullopt when the file has no row, and also when the step fails. A row whose blob cannot
  // be read gives an empty vector instead, so a size check still catches it.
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
    // Reading the index needs at least the shared side of its lock, since a run stages rows into
    // it.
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
    // The value is the raw floats, 512 of 4 bytes each = 2048 bytes, so the memcpy below restores
    // the vector without parsing.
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
    // The update moves modified_at away from the value the run read earlier. exchange lets it
    // happen once, however often the clock is asked.
    if (!rewritten.exchange(true)) dbs::testing::lib_exec(*db, uuid, "UPDATE lib.files SET modified_at = modified_at + 5");
    return std::int64_t{1700000000};
  };
  const auto summary = run_analysis_threads(in);
  EXPECT_EQ(summary.discarded, 1u);
  EXPECT_EQ(summary.embeddings, 0u);
  EXPECT_FALSE(stored(1)) << "the committed embedding was taken back";
  EXPECT_FALSE(indexed(1));
}

// The take-back acts only on this job's own value. A value stored meanwhile
// stays in the database, and the index lets the key go, since what it holds
// is this job's; a take-back that fails leaves both and says so.
TEST_F(EmbeddingRun, ATakenBackEmbeddingLeavesAValueStoredMeanwhile) {
  // Builds a stored value whose first float alone is set. With 1 or -1 it has unit length like a
  // real embedding, yet the two differ from each other and from what the model gives.
  const auto blob_of = [](float first) {
    std::vector<float> v(512, 0.0f);
    v[0] = first;
    std::vector<std::byte> out(2048);
    std::memcpy(out.data(), v.data(), out.size());
    return out;
  };
  // SQL writes a blob as x'..' with two digits per byte, hence the padding: on a little-endian
  // machine -1.0f begins the text as 000080bf.
  const auto hex = [](const std::vector<std::byte>& b) {
    std::string out;
    for (std::byte x : b) out += fmt::format("{:02x}", static_cast<unsigned>(x));
    return out;
  };
  // previous is stored before the run, while stays, indexed and warned are what must hold after
  // it.
  struct Case {
    const char* name;
    std::string trigger;  // on the analysis database, for this file only
    std::optional<std::vector<std::byte>> previous;
    std::optional<std::vector<std::byte>> stays;  // none: this job's value stays
    bool indexed;
    bool warned;
  };
  // The {0} marks take the file id. In the first case the trigger overwrites this job's value
  // right after the insert, so the take-back meets a value that is not its own. In the second the
  // overwritten row has to return. In the third RAISE(ABORT) refuses the delete, so this job's
  // value stays in both places and a warning is logged.
  const Case cases[] = {
      {"another value stored after ours", "AFTER INSERT ON audio_features WHEN NEW.file_id = {0} BEGIN "
       "UPDATE audio_features SET value = x'" + hex(blob_of(-1.0f)) + "' WHERE file_id = {0}; END",
       std::nullopt, blob_of(-1.0f), false, false},
      {"the previous value comes back", "", blob_of(1.0f), blob_of(1.0f), true, false},
      {"the take-back fails", "BEFORE DELETE ON audio_features WHEN OLD.file_id = {0} BEGIN "
       "SELECT RAISE(ABORT, 'held'); END", std::nullopt, std::nullopt, true, true},
  };
  std::int64_t id = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one database, and their triggers are not dropped. Ids 11, 12 and 13 give
    // each case its own file, trigger name and trigger condition, so an earlier trigger does not
    // fire for a later file.
    ++id;
    const std::string name = "take_back" + std::to_string(id) + ".wav";
    auto item = add_file(id, name, "wav_24_48000_mono.wav");
    // The lambda returns a Result so that ORVANE_TRY can leave early with an error, which the
    // ASSERT then reports.
    ASSERT_TRUE(dbs::db::with_analysis_mut(*db, [&](dbs::Connection& conn) -> Result<void, dbs::DbError> {
      // fmt::runtime is needed because the trigger text is not a compile-time constant.
      if (!c.trigger.empty())
        ORVANE_TRY(conn.execute_batch("CREATE TRIGGER held" + std::to_string(id) + " " +
                                      fmt::format(fmt::runtime(c.trigger), id)));
      // This row has to exist before the run, as it is the value the run overwrites and must then
      // put back.
      if (c.previous) {
        ORVANE_TRY_ASSIGN(auto st, conn.prepare("INSERT INTO audio_features VALUES (?1, ?2, ?3, ?4, ?5, 7)"));
        ORVANE_TRY(st.bind(1, std::string_view(uuid)));
        ORVANE_TRY(st.bind(2, id));
        ORVANE_TRY(st.bind(3, dbs::kClapExtractorName));
        ORVANE_TRY(st.bind(4, dbs::kClapExtractorVersion));
        ORVANE_TRY(st.bind(5, std::span<const std::byte>(*c.previous)));
        ORVANE_TRY(st.execute());
      }
      return {};
    }));
    auto in = inputs({item});
    bool rewritten = false;
    in.now_secs = [&] {
      // std::exchange returns the old flag, so the row is rewritten on the first call only. The
      // WHERE clause leaves the files of earlier cases alone.
      if (!std::exchange(rewritten, true))
        dbs::testing::lib_exec(*db, uuid, "UPDATE lib.files SET modified_at = modified_at + 5 WHERE id = " +
                                              std::to_string(id));
      return std::int64_t{1700000000};
    };
    auto console = std::make_shared<std::string>();
    // Captures this case's warnings in a fresh string. The logger is reset right after the run, so
    // nothing from one case is counted in the next.
    logging::install_for_tests(*logging::LogFilter::parse("orvane::similarity=warn"), console, {});
    const auto summary = run_analysis_threads(in);
    logging::reset_for_tests();
    EXPECT_EQ(summary.discarded, 1u);
    auto value = stored(id);
    ASSERT_TRUE(value) << "the row stays";
    if (c.stays) {
      EXPECT_EQ(*value, *c.stays);
    } else {
      // The value the model computes is not known beforehand, so it is only checked to be neither
      // of the two made-up ones.
      EXPECT_NE(*value, blob_of(-1.0f));
      EXPECT_NE(*value, blob_of(1.0f));
    }
    EXPECT_EQ(indexed(id), c.indexed);
    // Compares the search result with the expected flag, so a warning in a case that should have
    // none fails as well.
    EXPECT_EQ(console->find("破棄した埋め込みを元に戻せません (次の再スキャンの内容変更判定で掃除されます)") !=
                  std::string::npos,
              c.warned)
        << *console;
  }
}

// A stop asked once the file is decoded, while its results are about to be
// stored, ends the run with nothing of the file written.
TEST_F(EmbeddingRun, AStopAskedBeforeTheResultsAreStoredWritesNothing) {
  auto item = add_file(1, "mono.wav", "wav_24_48000_mono.wav");
  auto in = inputs({item});
  std::atomic<bool> stop{false};
  in.stop_requested = [&] { return stop.load(); };
  // Called just before the results are stored.
  in.now_secs = [&] {
    // The flag is still down while the file is decoded, so the run passes only if it asks for a
    // stop again between decoding and storing.
    stop = true;
    return std::int64_t{1700000000};
  };
  const auto summary = run_analysis_threads(in);
  EXPECT_EQ(summary.outcome, RunOutcome::Interrupted);
  EXPECT_EQ(summary.embeddings, 0u);
  EXPECT_EQ(summary.waveforms, 0u);
  EXPECT_FALSE(stored(1));
  EXPECT_FALSE(indexed(1));
}

TEST_F(EmbeddingRun, AFileTouchedMidAnalysisStoresNothing) {
  auto item = add_file(1, "mono.wav", "wav_24_48000_mono.wav");
  auto in = inputs({item});
  in.now_secs = [&] {
    // Four more bytes change the size on disk while the catalogue row keeps the old one. The
    // temporary stream is closed at the end of the statement, so the bytes are written before the
    // run goes on.
    std::ofstream(root / "mono.wav", std::ios::app) << "more";
    return std::int64_t{1700000000};
  };
  const auto summary = run_analysis_threads(in);
  EXPECT_EQ(summary.discarded, 1u);
  EXPECT_FALSE(stored(1));
  EXPECT_FALSE(indexed(1));
  // Parked with the row's values, so later cycles wait for the row to be synced.
  std::lock_guard lock(state->discarded_rows_lock());
  // operator[] makes an empty entry when nothing was parked, so the count check below fails and
  // at() is not reached.
  const auto& parked = state->discarded_rows()[uuid];
  ASSERT_EQ(parked.count(1), 1u);
  // The first part of the pair is the size from the row, not the larger size after the append.
  EXPECT_EQ(parked.at(1).first, static_cast<std::int64_t>(item.size_bytes));
}

TEST_F(EmbeddingRun, GenerationStampsOnlyForALibraryThatStillExists) {
  // The deleting pass has to come last, because it removes the library row that the other pass
  // needs.
  for (bool deleted : {false, true}) {
    SCOPED_TRACE(deleted ? "library deleted while the file was analysed" : "library present");
    // Both passes use the same id and file name. Without this clearing and the remove below, the
    // second add_file would meet an existing row and an existing copy, and the old stamp would be
    // counted again.
    dbs::testing::lib_exec(*db, uuid, "DELETE FROM lib.files");
    dbs::testing::core_exec(*db, "DELETE FROM file_scan_gens");
    // Puts generation 3 in force, which is the number the stamps are expected to carry.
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
    // The waveform is counted in both passes, since the file's own row in lib.files is still
    // there; only the stamp depends on the library.
    EXPECT_EQ(summary.waveforms, 1u);
    EXPECT_EQ(
        dbs::testing::core_i64(*db, "SELECT COUNT(*) FROM file_scan_gens WHERE library_uuid = '" +
                                        uuid + "' AND wf_gen = 3 AND emb_gen = 3"),
        deleted ? 0 : 1);
  }
}

TEST(EmbeddingWindows, StrideKeepsAtMost24Windows) {
  EXPECT_EQ(embedding_window_stride(48000 * 5, 48000), 1u);
  // The arguments are samples and sample rate: 240 seconds still use every window, while 250
  // seconds use every second one.
  EXPECT_EQ(embedding_window_stride(48000 * 240, 48000), 1u);
  EXPECT_EQ(embedding_window_stride(48000 * 250, 48000), 2u);
  // No samples at rate 0 must still give a stride of 1, with no division by the rate.
  EXPECT_EQ(embedding_window_stride(0, 0), 1u);
}

}  // namespace
}  // namespace orvane::domain::similarity
