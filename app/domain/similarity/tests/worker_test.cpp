// The analysis worker on a real catalogue and real files: every file without a
// stored overview gets one, smallest first, with the lamp and run events; busy
// libraries, changed rows and unreadable files are left for a later cycle.
#include "domain_similarity/worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

#include <atomic>
#include <thread>

#include "audio_core/decoder_library.h"
#include "fixture.h"
#include "infra_audio/waveform_records.h"
#include "scan/file_system.h"
#include "test_support/eventually.h"
#include "test_support/log_capture.h"
#include "test_support/flac_bytes.h"
#include "test_support/temp_dir.h"

namespace orvane::domain::similarity {
namespace {

namespace fs = std::filesystem;
namespace dbs = infra::database;
using dbs::testing::add_library;
using dbs::testing::lib_exec;
using dbs::testing::lib_uuid;

const fs::path kAudio = ORVANE_AUDIO_FIXTURES;

class FakeHost final : public WorkerHost {
 public:
  explicit FakeHost(dbs::Db& db) : db_(db) {}
  dbs::Db* db() override { return &db_; }
  bool exiting() override { return false; }
  bool library_busy(std::uint32_t id) override {
    return busy.count(id) > 0 || (scan_starts && scan_starts());
  }
  std::uint64_t library_claim_count(std::uint32_t) override { return 0; }
  bool root_marked_missing(std::uint32_t id) override { return missing.count(id) > 0; }
  // Each record as told, less its number, which must rise from one record to the next.
  Result<void, std::string> emit(const json::Json& payload) override {
    std::lock_guard lock(mutex);
    const auto seq = payload.at("seq").get<std::uint64_t>();
    EXPECT_GT(seq, last_seq) << payload.dump();
    last_seq = seq;
    json::Json told = payload;
    told.erase("seq");
    events.push_back(told);
    return {};
  }
  std::uint64_t last_seq = 0;
  std::uint32_t parallelism() override { return threads; }
  SimilarityState* similarity() override { return state; }
  AbsentFileChecker& absent_checker() override { return absent; }
  LampBook& lamp_book() override { return book; }
  bool lengths_corrected(std::uint32_t library_id, const std::string& uuid) override {
    corrected.emplace_back(library_id, uuid);
    return index_takes;
  }
  bool index_takes = true;  // false: the index does not hear of them (a kill, a failed update)
  bool data_disk_has_room() override {
    ++room_asked;
    return room.load();
  }
  std::atomic<bool> room{true};
  std::atomic<int> room_asked{0};

  std::set<std::uint32_t> busy, missing;
  std::vector<std::pair<std::uint32_t, std::string>> corrected;  // the runs that put lengths right
  std::function<bool()> scan_starts;  // a scan of the library begins once this answers true
  std::uint32_t threads = 2;
  SimilarityState* state = nullptr;  // none: waveforms only, no parked rows
  AbsentFileChecker absent;
  LampBook book;
  std::mutex mutex;
  std::vector<json::Json> events;

 private:
  dbs::Db& db_;
};

struct Library : dbs::testing::DbTest {
  std::unique_ptr<dbs::Db> db;
  fs::path root;
  const std::string uuid = lib_uuid(1);

  void SetUp() override {
    db = std::make_unique<dbs::Db>(dbs::testing::open_test_db(data_dir()));
    root = tmp.path() / "sfx";
    fs::create_directories(root);
    add_library(*db, 1, uuid, "Foley", "'" + root.string() + "'");
  }

  // Copies a fixture into the library and catalogues it as the scanner would.
  void add_file(int id, const std::string& name, const std::string& fixture, std::int64_t mtime_shift = 0) {
    fs::copy_file(kAudio / fixture, root / name);
    auto info = infra::scan::real_file_system().stat(root / name, true);
    ASSERT_TRUE(info);
    lib_exec(*db, uuid,
             "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, "
             "scanned_at) VALUES (" + std::to_string(id) + ", '" + name + "', '" + name + "', 'wav', " +
                 std::to_string(info->size_bytes) + ", " + std::to_string(info->mtime_secs + mtime_shift) + ", 0)");
  }

  // File 1: 8,820 frames of noise, then 3 s of silence, in a FLAC whose
  // header counts the noise only, catalogued as the scan listed it.
  void add_short_header_flac() {
    const std::string flac =
        orvane::testing::with_flac_total(orvane::testing::read_text(kAudio / "flac_burst_then_silence.flac"), 8820);
    orvane::testing::write_text(root / "hit.flac", flac);
    auto info = infra::scan::real_file_system().stat(root / "hit.flac", true);
    ASSERT_TRUE(info);
    lib_exec(*db, uuid,
             "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at, "
             "format_type, sample_rate, channels, total_samples, duration_ms) VALUES (1, 'hit.flac', 'hit.flac', "
             "'flac', " + std::to_string(info->size_bytes) + ", " + std::to_string(info->mtime_secs) +
                 ", 0, 'flac', 44100, 2, 8820, 200)");
  }

  std::map<std::int64_t, infra::audio::WaveformPeaks> stored() {
    std::map<std::int64_t, infra::audio::WaveformPeaks> out;
    auto read = dbs::db::with_library(*db, uuid, [&](dbs::Connection& c) -> Result<void, dbs::DbError> {
      auto stmt = c.prepare("SELECT file_id, peaks FROM wf.waveforms");
      EXPECT_TRUE(stmt);
      while (*stmt->step()) {
        auto peaks = infra::audio::decode_peaks_blob(*stmt->get_blob(1));
        EXPECT_TRUE(peaks);
        if (peaks) out[*stmt->get_i64(0)] = *peaks;
      }
      return {};
    });
    EXPECT_TRUE(read);
    return out;
  }
};

TEST_F(Library, EveryFileGetsItsOverviewWithLampAndRunEvents) {
  add_file(1, "stereo.wav", "wav_16_44100_stereo.wav");
  add_file(2, "mono.wav", "wav_24_48000_mono.wav");
  add_file(3, "small.wav", "wav_8u_8000_mono.wav");
  FakeHost host(*db);
  run_worker_cycle(host);

  auto waveforms = stored();
  ASSERT_EQ(waveforms.size(), 3u);
  EXPECT_EQ(waveforms[1].channels.size(), 2u);
  EXPECT_EQ(waveforms[2].channels.size(), 1u);
  for (auto& [id, peaks] : waveforms) {
    SCOPED_TRACE(id);
    EXPECT_GT(peaks.total_samples, 0u);
    EXPECT_LE(peaks.channels[0].min.size(), 200u);
    EXPECT_GT(peaks.channels[0].max.size(), 0u);
  }

  ASSERT_GE(host.events.size(), 3u);
  EXPECT_EQ(host.events.front().dump(),
            R"({"libraryId":1,"done":0,"total":3,"active":true,"pending":true,"etaSecs":null,"failed":0,"lampOnly":false})");
  EXPECT_EQ(host.events[1]["pending"], false);
  EXPECT_EQ(host.events[1]["active"], true);
  EXPECT_EQ(host.events.back().dump(),
            R"({"libraryId":1,"done":3,"total":3,"active":false,"pending":false,"etaSecs":null,"failed":0,"lampOnly":false})");

  // A second cycle has no waveform left to make: the lamp it showed for the
  // missing embeddings (no model here) is cleared again, nothing is rewritten.
  host.events.clear();
  run_worker_cycle(host);
  ASSERT_EQ(host.events.size(), 2u);
  EXPECT_EQ(host.events[0]["pending"], true);
  EXPECT_EQ(host.events[1].dump(),
            R"({"libraryId":1,"done":0,"total":0,"active":false,"pending":false,"etaSecs":null,"failed":0,"lampOnly":false})");
  EXPECT_EQ(stored().size(), 3u);
}

TEST_F(Library, TheFirstFullDecodeCorrectsALengthTheProbeTookFromTheHeader) {
  add_short_header_flac();
  FakeHost host(*db);
  run_worker_cycle(host);

  constexpr std::uint64_t kDecoded = 8820 + 3 * 44100;
  EXPECT_EQ(stored()[1].total_samples, kDecoded);
  std::optional<std::int64_t> total, ms;
  auto read = dbs::db::with_library(*db, uuid, [&](dbs::Connection& c) -> Result<void, dbs::DbError> {
    auto stmt = c.prepare("SELECT total_samples, duration_ms FROM lib.files WHERE id = 1");
    EXPECT_TRUE(stmt);
    EXPECT_TRUE(*stmt->step());
    total = *stmt->get_opt_i64(0);
    ms = *stmt->get_opt_i64(1);
    return {};
  });
  ASSERT_TRUE(read);
  EXPECT_EQ(total, std::int64_t(kDecoded));
  EXPECT_EQ(ms, 3200);
  // The other stores of the length hear of it once; a cycle that corrects
  // nothing tells nothing.
  using Told = std::vector<std::pair<std::uint32_t, std::string>>;
  EXPECT_EQ(host.corrected, (Told{{1, uuid}}));
  lib_exec(*db, uuid, "DELETE FROM wf.waveforms");
  run_worker_cycle(host);
  EXPECT_EQ(host.corrected, (Told{{1, uuid}}));
}

// A length put right whose run ended without the index hearing of it (the
// program killed right after the correction, the index's update failing):
// the catalogue keeps that it is owed, and the next cycle, the next start's
// too, tells the index though nothing is left to analyse; once the index
// holds it, no cycle tells again.
TEST_F(Library, ACorrectedLengthTheIndexNeverHeardOfIsToldAtTheNextCycle) {
  add_short_header_flac();
  using Told = std::vector<std::pair<std::uint32_t, std::string>>;
  {
    FakeHost killed(*db);
    killed.index_takes = false;
    run_worker_cycle(killed);
    EXPECT_EQ(killed.corrected, (Told{{1, uuid}}));
  }
  FakeHost restarted(*db);
  run_worker_cycle(restarted);
  EXPECT_EQ(restarted.corrected, (Told{{1, uuid}})) << "told though nothing was analysed";
  EXPECT_EQ(stored().size(), 1u);
  run_worker_cycle(restarted);
  EXPECT_EQ(restarted.corrected, (Told{{1, uuid}})) << "told once";
}

TEST_F(Library, LeftAloneWhileBusyOrMissingAndTakenUpLater) {
  add_file(1, "mono.wav", "wav_24_48000_mono.wav");
  FakeHost host(*db);
  struct Case {
    const char* name;
    bool busy, missing;
  };
  for (const Case& c : {Case{"a scan runs", true, false}, Case{"root missing", false, true}}) {
    SCOPED_TRACE(c.name);
    host.busy = c.busy ? std::set<std::uint32_t>{1} : std::set<std::uint32_t>{};
    host.missing = c.missing ? std::set<std::uint32_t>{1} : std::set<std::uint32_t>{};
    run_worker_cycle(host);
    EXPECT_TRUE(stored().empty());
  }
  host.busy.clear();
  host.missing.clear();
  run_worker_cycle(host);
  EXPECT_EQ(stored().size(), 1u);
}

TEST_F(Library, ChangedRowsAndUnreadableFilesStoreNothingAndCountAsFailedOrDiscarded) {
  add_file(1, "changed.wav", "wav_24_48000_mono.wav", /*mtime_shift=*/-100);  // the disk is newer than the row
  add_file(2, "good.wav", "wav_8u_8000_mono.wav");
  orvane::testing::write_text(root / "broken.wav", "RIFF but nothing else");
  lib_exec(*db, uuid,
           "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at) "
           "VALUES (3, 'broken.wav', 'broken.wav', 'wav', 21, 0, 0), "
           "(4, 'gone.wav', 'gone.wav', 'wav', 10, 0, 0)");
  FakeHost host(*db);
  run_worker_cycle(host);
  auto waveforms = stored();
  EXPECT_EQ(waveforms.size(), 1u);
  EXPECT_TRUE(waveforms.count(2));
  // The vanished file is left out before the run; the broken one fails in it.
  EXPECT_EQ(host.events.front()["total"], 3) << "the pending lamp counts no missing file";
  EXPECT_EQ(host.events.back()["done"], 3);
  EXPECT_EQ(host.events.back()["failed"], 1) << "the broken file";
}

// After a restart the first cycle runs before the window listens: what it
// told is kept, so the window's lamp says the file could not be read rather
// than waiting for an analysis that has already ended, restart after restart.
TEST_F(Library, TheRecordsKeptAfterACycleWithAnUnreadableFileLeaveNothingPending) {
  add_file(1, "good.wav", "wav_8u_8000_mono.wav");
  orvane::testing::write_text(root / "broken.wav", "RIFF but nothing else");
  lib_exec(*db, uuid,
           "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at) "
           "VALUES (2, 'broken.wav', 'broken.wav', 'wav', 21, 0, 0)");
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    FakeHost host(*db);  // a program started afresh keeps a book of its own
    run_worker_cycle(host);
    std::optional<ProgressPayload> run, failures;
    for (const auto& r : host.book.ledger().records()) {
      ASSERT_EQ(r.library_id, 1u);
      if (!r.lamp_only && !r.counts_only) run = r;
      if (!r.counts_only) failures = r;
    }
    ASSERT_TRUE(run && failures);
    EXPECT_FALSE(run->active) << "nothing runs or waits";
    EXPECT_FALSE(run->pending);
    EXPECT_EQ(failures->failed, 1u) << "the unreadable file";
  }
}

TEST_F(Library, FilesAreAnalysedSmallestFirstThenByFileId) {
  // Unreadable files, so each logs its id as the run reaches it.
  for (int id : {7, 9, 4})
    orvane::testing::write_text(root / ("f" + std::to_string(id) + ".wav"), "not audio");
  lib_exec(
      *db, uuid,
      "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, "
      "scanned_at) "
      "VALUES (7, 'f7.wav', 'f7.wav', 'wav', 300, 0, 0), (9, 'f9.wav', 'f9.wav', 'wav', 10, 0, 0), "
      "(4, 'f4.wav', 'f4.wav', 'wav', 10, 0, 0)");
  FakeHost host(*db);
  host.threads = 1;
  orvane::testing::LogCapture log;
  run_worker_cycle(host);
  const auto& text = log.text();
  const auto at = [&](const char* id) { return text.find(std::string("file_id=") + id + " "); };
  ASSERT_NE(at("4"), std::string::npos) << text;
  ASSERT_NE(at("9"), std::string::npos) << text;
  ASSERT_NE(at("7"), std::string::npos) << text;
  EXPECT_LT(at("4"), at("9"));
  EXPECT_LT(at("9"), at("7"));
}

TEST_F(Library, AScanThatStartsMidRunInterruptsItAndTheNextCycleResumes) {
  add_file(1, "a.wav", "wav_8u_8000_mono.wav");
  add_file(2, "b.wav", "wav_24_48000_mono.wav");
  add_file(3, "c.wav", "wav_16_44100_stereo.wav");
  FakeHost host(*db);
  host.threads = 1;
  host.scan_starts = [&] { return !stored().empty(); };  // right after the first file was stored
  orvane::testing::LogCapture log("info");
  run_worker_cycle(host);
  EXPECT_EQ(stored().size(), 1u);
  EXPECT_EQ(log.count("scan / export 開始を検知して解析を中断 (完了後の signal で再開)"), 1u)
      << log.text();
  EXPECT_NE(log.text().find("remaining=2"), std::string::npos) << log.text();
  EXPECT_EQ(host.events.back()["active"], false);
  EXPECT_EQ(host.events.back()["done"], 1);

  host.scan_starts = nullptr;  // the scan ended and woke the worker
  run_worker_cycle(host);
  EXPECT_EQ(stored().size(), 3u);
  EXPECT_EQ(log.count("library の BG 統合解析完了 (解析統計)"), 1u);
}

TEST_F(Library, AParkedFileWaitsForItsRowToBeSyncedAndIsAnalysedAfter) {
  add_file(1, "changed.wav", "wav_24_48000_mono.wav");
  SimilarityState state(tmp.path() / "similarity");
  const auto path = root / "changed.wav";
  auto info = infra::scan::real_file_system().stat(path, true);
  ASSERT_TRUE(info);
  // An earlier analysis was thrown away: the file changed on disk meanwhile.
  state.discarded_rows()[uuid][1] = {static_cast<std::int64_t>(info->size_bytes), info->mtime_secs};
  fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(100));
  FakeHost host(*db);
  host.state = &state;

  orvane::testing::LogCapture log("debug");
  run_worker_cycle(host);
  EXPECT_TRUE(stored().empty()) << "not analysed again while its row is stale";
  EXPECT_EQ(log.count("同期待ちの破棄行だけが残っているため解析なし"), 1u);
  EXPECT_EQ(log.count("再スキャンが必要な行があるため、フルスキャンの世代印は畳みません"), 1u);
  ASSERT_EQ(host.events.size(), 2u) << "no pending lamp: only the counts";
  EXPECT_EQ(
      host.events[0].dump(),
      R"({"libraryId":1,"done":0,"total":0,"active":false,"pending":false,"etaSecs":null,"failed":0,)"
      R"("lampOnly":false,"absent":0,"needsRescan":1,"countsOnly":true})");
  EXPECT_FALSE(host.events[1].contains("countsOnly")) << "the full update at the library's end";
  EXPECT_EQ(host.events[1]["needsRescan"], 1);

  // Cycles before the sync change nothing.
  host.events.clear();
  run_worker_cycle(host);
  EXPECT_TRUE(stored().empty());

  // The watcher synced the row: the file is let go and analysed.
  lib_exec(*db, uuid, "UPDATE lib.files SET modified_at = modified_at + 100 WHERE id = 1");
  host.events.clear();
  run_worker_cycle(host);
  EXPECT_EQ(stored().size(), 1u);
  EXPECT_TRUE(state.discarded_rows().empty());
  ASSERT_FALSE(host.events.empty());
  EXPECT_EQ(host.events[1]["needsRescan"], 0) << "the counts go back to zero with the first pass";
}

// Hides the decoder library while it lives, as a machine without it.
struct DecoderLibraryHidden {
  DecoderLibraryHidden() { audio_core::g_decoder_library_hidden_for_tests = true; }
  ~DecoderLibraryHidden() { audio_core::g_decoder_library_hidden_for_tests = false; }
};

// Without the library the compressed files fail for that reason, told apart
// from the damaged one, and the log says it once.
TEST_F(Library, WithoutTheDecoderLibraryTheLogSaysSoOnceAndTheFilesAreAnalysedWhenItIsBack) {
  add_file(1, "a.flac", "flac_16_44100_stereo.flac");
  add_file(2, "b.mp3", "mp3_cbr_128_gapless.mp3");
  add_file(3, "c.ogg", "ogg_vorbis_44100_stereo.ogg");
  add_file(4, "d.m4a", "m4a_aac_44100_stereo.m4a");
  orvane::testing::write_text(root / "broken.wav", "RIFF but nothing else");
  lib_exec(*db, uuid,
           "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at) "
           "VALUES (5, 'broken.wav', 'broken.wav', 'wav', 21, 0, 0)");
  // An M4A cut short: not a file that only lacks the decoder.
  {
    std::ifstream in(kAudio / "m4a_aac_54437_frames_moov_first.m4a", std::ios::binary);
    orvane::testing::write_text(root / "cut.m4a", std::string(std::istreambuf_iterator<char>(in), {}).substr(0, 3000));
  }
  auto cut = infra::scan::real_file_system().stat(root / "cut.m4a", true);
  ASSERT_TRUE(cut);
  lib_exec(*db, uuid,
           "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at) "
           "VALUES (6, 'cut.m4a', 'cut.m4a', 'm4a', 3000, " + std::to_string(cut->mtime_secs) + ", 0)");
  FakeHost host(*db);
  {
    DecoderLibraryHidden hidden;
    orvane::testing::LogCapture log;
    run_worker_cycle(host);
    EXPECT_TRUE(stored().empty());
    EXPECT_EQ(log.count("デコーダーライブラリ (FFmpeg: libavutil, libavcodec, libavformat) を読み込めない"), 1u)
        << log.text();
    EXPECT_EQ(log.count("ヘッダ不正 / 未対応形式で開けません"), 1u) << "the broken file alone: " << log.text();
    EXPECT_EQ(log.count("ファイルが途中で切れています"), 1u) << "the cut file: " << log.text();
    EXPECT_EQ(host.events.back()["failed"], 6) << host.events.back().dump();
    EXPECT_EQ(host.events.back()["decoderMissing"], 4) << "the whole compressed files may be fine";
    bool ended_run = false;  // the run's last report says it too
    for (const auto& e : host.events)
      if (e["failed"] == 6 && e["active"] == false && !e.contains("countsOnly")) ended_run = e["decoderMissing"] == 4;
    EXPECT_TRUE(ended_run);
  }
  // The next start finds the library: the files still wait, and are analysed,
  // the cut one with what it holds.
  run_worker_cycle(host);
  auto waveforms = stored();
  EXPECT_EQ(waveforms.size(), 5u);
  for (int id : {1, 2, 3, 4, 6}) EXPECT_TRUE(waveforms.count(id)) << id;
}

TEST_F(Library, ALibraryLeftToAScanIsAnalysedOnceTheScanEndsThoughItSendsNoWake) {
  add_file(1, "mono.wav", "wav_24_48000_mono.wav");
  FakeHost host(*db);
  std::atomic<bool> scanning{true};
  std::atomic<int> asked{0};
  host.scan_starts = [&] {
    ++asked;
    return scanning.load();
  };
  SimilarityWorkerSignal signal;
  std::thread worker([&] { similarity_worker_loop(host, signal, std::chrono::milliseconds(10)); });
  signal.wake();  // the start-up cycle, while the start-up scan holds the library
  orvane::testing::eventually([&] { return asked.load() >= 2; });
  EXPECT_TRUE(stored().empty());
  scanning = false;  // the scan ends having changed nothing: no wake
  const bool analysed = orvane::testing::eventually([&] { return !stored().empty(); });
  signal.close();
  worker.join();
  EXPECT_TRUE(analysed);
}

// A data disk too full to take the results: the run's records say so in the
// database's words, and the analysis goes on by itself once there is room,
// though nothing wakes it.
TEST_F(Library, ResultsTheDatabaseWillNotTakeAreToldAndTriedAgainByThemselves) {
  add_file(1, "mono.wav", "wav_24_48000_mono.wav");
  // The waveform table refuses what it is given, as a full disk makes it.
  lib_exec(*db, uuid,
           "CREATE TEMP TRIGGER disk_full BEFORE INSERT ON wf.waveforms "
           "BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END");
  FakeHost host(*db);
  auto told = [&](const std::function<bool(const json::Json&)>& pred) {
    return orvane::testing::eventually([&] {
      std::lock_guard lock(host.mutex);
      return std::any_of(host.events.begin(), host.events.end(), pred);
    });
  };
  SimilarityWorkerSignal signal;
  std::thread worker(
      [&] { similarity_worker_loop(host, signal, std::chrono::milliseconds(10), std::chrono::milliseconds(20)); });
  signal.wake();
  const bool said = told([](const json::Json& e) { return e.value("unstored", 0) == 1; });
  EXPECT_TRUE(said);
  {
    std::lock_guard lock(host.mutex);
    const auto it = std::find_if(host.events.begin(), host.events.end(),
                                 [](const json::Json& e) { return e.value("unstored", 0) == 1; });
    if (it != host.events.end()) {
      EXPECT_NE(it->value("storeError", "").find("full"), std::string::npos) << it->dump();
      EXPECT_EQ(it->value("failed", -1), 0) << "the file itself is fine";
    }
  }
  EXPECT_TRUE(stored().empty());
  lib_exec(*db, uuid, "DROP TRIGGER temp.disk_full");  // room again; nothing wakes the worker
  const bool analysed = orvane::testing::eventually([&] { return !stored().empty(); });
  signal.close();
  worker.join();
  EXPECT_TRUE(analysed);
  std::lock_guard lock(host.mutex);
  const auto last_run = std::find_if(host.events.rbegin(), host.events.rend(),
                                     [](const json::Json& e) { return e.value("done", 0) == 1 && !e.value("active", true); });
  ASSERT_NE(last_run, host.events.rend());
  EXPECT_FALSE(last_run->contains("unstored")) << last_run->dump();
}

// A data disk with room above the threshold that still will not take the
// results (it fills as they are written): each cycle decodes no more files
// than it has threads before it stops, the rest counted among those waiting
// for room, and each retry logs one line.
TEST_F(Library, AStoreThatRefusesTheResultsStopsTheRunAndEachRetryLogsOneLine) {
  constexpr int kFiles = 12;
  for (int id = 1; id <= kFiles; ++id) add_file(id, "take" + std::to_string(id) + ".wav", "wav_24_48000_mono.wav");
  lib_exec(*db, uuid,
           "CREATE TEMP TRIGGER disk_full BEFORE INSERT ON wf.waveforms "
           "BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END");
  FakeHost host(*db);
  host.threads = 2;
  orvane::testing::LogCapture log("info");
  SimilarityWorkerSignal signal;
  std::thread worker(
      [&] { similarity_worker_loop(host, signal, std::chrono::milliseconds(10), std::chrono::milliseconds(20)); });
  signal.wake();
  const auto runs_ended = [&] {
    std::lock_guard lock(host.mutex);
    return std::count_if(host.events.begin(), host.events.end(), [](const json::Json& e) {
      return e.contains("done") && !e.value("active", true) && !e.value("pending", false);
    });
  };
  const bool cycled = orvane::testing::eventually([&] { return runs_ended() >= 4; });
  signal.close();
  worker.join();
  ASSERT_TRUE(cycled);
  std::lock_guard lock(host.mutex);
  for (const auto& e : host.events) {
    if (!e.contains("done") || e.value("active", true) || e.value("pending", false)) continue;
    EXPECT_LE(e.value("done", 0), 2) << "no more decoded than there are threads: " << e.dump();
    EXPECT_EQ(e.value("unstored", 0), kFiles) << "every file waits for room: " << e.dump();
    EXPECT_EQ(e.value("failed", -1), 0) << e.dump();
  }
  const std::size_t refused = log.count("解析結果を保存できないファイルがあります");
  EXPECT_GE(refused, 4u) << log.text();
  EXPECT_EQ(log.count("BG 統合解析開始"), 1u) << "the first run only: " << log.text();
  EXPECT_EQ(std::count(log.text().begin(), log.text().end(), '\n'), static_cast<std::ptrdiff_t>(refused + 1))
      << "one line a cycle: " << log.text();
  EXPECT_TRUE(stored().empty());
}

// The data disk has no room: the lamp says the disk is full at once, before
// any file is decoded (no run starts); each retry while it still has none
// does no work and logs one line; once there is room the analysis stores its
// results by itself.
TEST_F(Library, WithNoRoomOnTheDataDiskNothingIsDecodedAndEachRetryLogsOneLine) {
  add_file(1, "mono.wav", "wav_24_48000_mono.wav");
  add_file(2, "stereo.wav", "wav_16_44100_stereo.wav");
  FakeHost host(*db);
  host.room = false;
  {
    orvane::testing::LogCapture log("info");
    SimilarityWorkerSignal signal;
    std::thread worker(
        [&] { similarity_worker_loop(host, signal, std::chrono::milliseconds(10), std::chrono::milliseconds(20)); });
    signal.wake();
    // The first look and four retries.
    const bool retried = orvane::testing::eventually([&] { return host.room_asked.load() >= 5; });
    signal.close();
    worker.join();
    EXPECT_TRUE(retried);
    std::lock_guard lock(host.mutex);
    ASSERT_FALSE(host.events.empty());
    // The files' pending lamp, then at once the full disk: no run.
    for (const auto& e : host.events) {
      EXPECT_FALSE(e.value("active", false) && !e.value("pending", false)) << "no run started: " << e.dump();
      EXPECT_EQ(e.value("done", 0), 0) << e.dump();
    }
    const json::Json& full = host.events.back();
    EXPECT_EQ(full.value("unstored", 0), 2) << "the lamp says the disk is full at once: " << full.dump();
    EXPECT_EQ(full.value("storeError", ""), "sqlite error: database or disk is full") << full.dump();
    EXPECT_EQ(log.count("BG 統合解析開始"), 0u) << "nothing decoded: " << log.text();
    EXPECT_EQ(log.count("ディスクに空きがないため解析を見送ります"), 1u) << "the first look, once: " << log.text();
    const std::size_t retries = log.count("まだ空きがないため、解析結果の保存の再試行を見送ります");
    EXPECT_GE(retries, 3u) << log.text();
    EXPECT_EQ(std::count(log.text().begin(), log.text().end(), '\n'), static_cast<std::ptrdiff_t>(retries + 1))
        << "one line a retry: " << log.text();
  }
  EXPECT_TRUE(stored().empty());
  host.room = true;
  SimilarityWorkerSignal signal;
  std::thread worker(
      [&] { similarity_worker_loop(host, signal, std::chrono::milliseconds(10), std::chrono::milliseconds(20)); });
  signal.wake();
  const bool analysed = orvane::testing::eventually([&] { return stored().size() == 2; });
  signal.close();
  worker.join();
  EXPECT_TRUE(analysed);
}

TEST(WorkerSignal, WakesSentWhileBusyCostOneCycle) {
  SimilarityWorkerSignal signal;
  for (int i = 0; i < 10; ++i) signal.wake();
  EXPECT_TRUE(signal.wait());
  signal.wake();
  signal.close();
  EXPECT_FALSE(signal.wait()) << "a closed signal ends the worker";
}

}  // namespace
}  // namespace orvane::domain::similarity
