// The real program started headless: a library it scans gets every sound's
// stored waveform overview from the background analysis, without any model.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "database/db.h"
#include "infra_models/embedding_pool.h"
#include "test_support/program.h"
#include "test_support/temp_dir.h"

namespace orvane::assembly {
namespace {

namespace fs = std::filesystem;
namespace dbs = infra::database;
using orvane::testing::eventually;
using orvane::testing::LoggedProgram;

const fs::path kProgram = ORVANE_PROGRAM;
const fs::path kAudio = ORVANE_AUDIO_FIXTURES;
constexpr const char* kUuid = "00112233445566778899aabbccddeeff";

// Waveform rows of the library, read from a fresh connection.
std::int64_t stored_waveforms(const fs::path& db_dir) {
  auto opened = dbs::open_databases(db_dir, false);
  if (!opened) return -1;
  auto count = dbs::db::with_library(*opened, kUuid, [](dbs::Connection& c) -> Result<std::int64_t, dbs::DbError> {
    auto stmt = c.prepare("SELECT COUNT(*) FROM wf.waveforms w JOIN lib.files f ON f.id = w.file_id "
                          "WHERE length(w.peaks) > 14");
    if (!stmt) return unexpected(dbs::DbError(stmt.error()));
    if (!*stmt->step()) return 0;
    return *stmt->get_i64(0);
  });
  return count ? *count : -1;
}

// A watched library "Foley" at `root`, not scanned yet: the start scans it.
void register_watched_library(const fs::path& db_dir, const fs::path& root) {
  auto opened = dbs::open_databases(db_dir, false);
  ASSERT_TRUE(opened) << opened.error().display();
  dbs::db::with_core_mut(*opened, [&](dbs::Connection& c) {
    EXPECT_TRUE(c.execute_batch(
        "INSERT INTO libraries (id, uuid, display_name, root_path, created_at, watch_enabled) "
        "VALUES (1, '" + std::string(kUuid) + "', 'Foley', '" + root.string() + "', 0, 1)"));
  });
  EXPECT_TRUE(dbs::db::with_library_mut(*opened, kUuid, [](dbs::Connection&) -> Result<void, dbs::DbError> {
    return {};
  }));
}

TEST(AnalysisProgram, ScannedSoundsGetTheirStoredWaveforms) {
  orvane::testing::ProgramProfile p;
  const fs::path root = p.tmp / "sfx";
  const char* sources[] = {"wav_16_44100_stereo.wav", "wav_24_48000_mono.wav", "wav_8u_8000_mono.wav",
                           "sweep_5s.wav"};
  int n = 0;
  for (const char* source : sources) {
    fs::create_directories(root / "folder");
    fs::copy_file(kAudio / source, root / "folder" / ("s" + std::to_string(n++) + ".wav"));
  }
  register_watched_library(p.data / "db_v5", root);
  {
    LoggedProgram app(kProgram, p.env, p.tmp.path());
    EXPECT_TRUE(eventually([&] { return app.err().find("library の BG 統合解析完了") != std::string::npos; }))
        << app.err();
    EXPECT_EQ(app.finish(SIGTERM), 0) << app.err();
  }
  EXPECT_EQ(stored_waveforms(p.data / "db_v5"), 4);
}

// The number a log line gives `field`, or -1.
long field_of(const std::string& log, const std::string& line, const std::string& field) {
  const auto at = log.find(line);
  if (at == std::string::npos) return -1;
  const auto end = log.find('\n', at);
  const std::string text = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
  const auto value = text.find(" " + field + "=");
  return value == std::string::npos ? -1 : std::strtol(text.c_str() + value + field.size() + 2, nullptr, 10);
}

// The analysis of a library of more sounds than it may run threads: as many
// threads as the one rule of the analysis's parallelism gives (the number of
// model sessions it would load), logged as its most and started.
TEST(AnalysisProgram, TheAnalysisRunsTheThreadsItsRuleGives) {
  orvane::testing::ProgramProfile p;
  const fs::path root = p.tmp / "sfx";
  fs::create_directories(root);
  constexpr int kSounds = 40;
  for (int n = 0; n < kSounds; ++n) fs::copy_file(kAudio / "wav_8u_8000_mono.wav", root / ("s" + std::to_string(n) + ".wav"));
  register_watched_library(p.data / "db_v5", root);
  LoggedProgram app(kProgram, p.env, p.tmp.path());
  constexpr const char* kDone = "library の BG 統合解析完了";
  ASSERT_TRUE(eventually([&] { return app.err().find(kDone) != std::string::npos; })) << app.err();
  const std::string log = app.err();
  EXPECT_EQ(app.finish(SIGTERM), 0) << log;
  // The program runs with a test data folder, as the rule takes into account.
  const long rule = static_cast<long>(infra::models::clap_pool_size(std::max(1u, std::thread::hardware_concurrency()), true));
  EXPECT_EQ(field_of(log, "BG 統合解析開始", "parallel_max"), rule) << log;
  EXPECT_EQ(field_of(log, kDone, "parallel"), std::min<long>(rule, kSounds)) << log;
}

}  // namespace
}  // namespace orvane::assembly
