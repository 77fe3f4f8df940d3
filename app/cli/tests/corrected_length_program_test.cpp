// A sound whose header counts less than it holds (a burst, then silence the
// header leaves out), catalogued at its header's length, against a running
// headless program: once the analysis has decoded it, every store of its
// length holds what the decode found (the search index and its saved parts,
// the stored bit rate), also after a restart.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/local_socket.h"
#include "test_support/length_fixtures.h"
#include "test_support/program.h"
#include "two_library_profile.h"

namespace orvane::cli {
namespace {

namespace fs = std::filesystem;
namespace dbt = infra::database::testing;


TEST(CorrectedLengthProgram, ALengthTheAnalysisCorrectsReachesTheSearchIndexAndTheBitRate) {
  testing::TwoLibraryProfile p;
  const fs::path take = p.roots[testing::kFoley] / "Rain" / "take.flac";
  // 8,820 frames of noise, then 3 s of silence; its header says 8,820.
  const std::string burst = orvane::testing::fixture_bytes(fs::path(ORVANE_AUDIO_FIXTURES) / "flac_burst_then_silence.flac");
  std::ofstream(take, std::ios::binary) << orvane::testing::with_flac_total(burst, 8820);
  const auto size = fs::file_size(take);
  constexpr std::int64_t kModified = 1769817600;
  fs::last_write_time(take, std::chrono::file_clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{kModified}}));
  {
    // As the scan catalogued it: its header's 0.2 s.
    auto db = dbt::open_test_db(p.data / "db_v5");
    dbt::lib_exec(db, testing::kFoley,
                  "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at, "
                  "format_type, sample_rate, bit_depth, channels, bit_rate, duration_ms, total_samples) VALUES "
                  "(11, 'Rain/take.flac', 'take.flac', 'flac', " + std::to_string(size) + ", " + std::to_string(kModified) +
                      ", 1769817600, 'FLAC', 44100, 16, 2, 900, 200, 8820)");
  }
  const auto long_takes = [&] {
    return p.orvane({"search", "sounds", "--where", "length>=3", "--format", "paths"});
  };
  {
    orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
    ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
    ASSERT_TRUE(orvane::testing::eventually([&] { return p.orvane({"search", "sounds", "--limit", "1"}).code == 0; }));
    orvane::testing::Finished listed;
    ASSERT_TRUE(orvane::testing::eventually(
        [&] {
          listed = long_takes();
          return listed.code == 0 && listed.out.find("take.flac") != std::string::npos;
        },
        std::chrono::seconds(90)))
        << "the analysis's length never reached the search index: " << listed.out << listed.err;
    auto short_takes = p.orvane({"search", "sounds", "--where", "length<1", "--format", "paths"});
    EXPECT_EQ(short_takes.code, 0) << short_takes.err;
    EXPECT_EQ(short_takes.out.find("take.flac"), std::string::npos) << short_takes.out;
    app.signal(SIGTERM);
    ASSERT_EQ(app.wait().code, 0);
  }
  {
    auto db = dbt::open_test_db(p.data / "db_v5");
    const std::int64_t frames = dbt::lib_i64(db, testing::kFoley, "SELECT total_samples FROM lib.files WHERE id = 11");
    const std::int64_t bit_rate = dbt::lib_i64(db, testing::kFoley, "SELECT bit_rate FROM lib.files WHERE id = 11");
    EXPECT_EQ(frames, 8820 + 3 * 44100);
    EXPECT_EQ(bit_rate, static_cast<std::int64_t>(static_cast<double>(size) * 8.0 / 3.2 / 1000.0))
        << "its bytes over its 3.2 s";
  }
  // After a restart the index comes from its saved parts, which hold it too.
  orvane::testing::Program again(ORVANE_PROGRAM, {}, p.env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
  ASSERT_TRUE(orvane::testing::eventually([&] { return p.orvane({"search", "sounds", "--limit", "1"}).code == 0; }));
  auto listed = long_takes();
  EXPECT_EQ(listed.code, 0) << listed.err;
  EXPECT_NE(listed.out.find("take.flac"), std::string::npos) << listed.out;
  again.signal(SIGTERM);
  EXPECT_EQ(again.wait().code, 0);
}

// The program stopped (SIGTERM) while the analysis is still on its other
// sounds: the length it corrected first is in the search index after the
// restart, though the restarted run corrects nothing more.
TEST(CorrectedLengthProgram, ALengthCorrectedBeforeTheProgramIsStoppedMidRunReachesTheIndex) {
  testing::TwoLibraryProfile p;
  constexpr int kOthers = 1500;
  const fs::path rain = p.roots[testing::kFoley] / "Rain";
  const std::string burst = orvane::testing::fixture_bytes(fs::path(ORVANE_AUDIO_FIXTURES) / "flac_burst_then_silence.flac");
  // Its header says 0.2 s of its 3.2; the others say theirs right, and being
  // of the same size come after it (by id).
  const std::string take = orvane::testing::with_flac_total(burst, 8820);
  const std::string other = orvane::testing::with_flac_total(burst, 8820 + 3 * 44100);
  std::ofstream(rain / "take.flac", std::ios::binary) << take;
  for (int i = 0; i < kOthers; ++i) std::ofstream(rain / ("other" + std::to_string(i) + ".flac"), std::ios::binary) << other;
  constexpr std::int64_t kModified = 1769817600;
  {
    auto db = dbt::open_test_db(p.data / "db_v5");
    const auto row = [&](int id, const std::string& name, std::int64_t ms, std::int64_t frames) {
      const fs::path file = rain / name;
      fs::last_write_time(file, std::chrono::file_clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{kModified}}));
      return "(" + std::to_string(id) + ", 'Rain/" + name + "', '" + name + "', 'flac', " + std::to_string(fs::file_size(file)) +
             ", " + std::to_string(kModified) + ", 1769817600, 'FLAC', 44100, 16, 2, 900, " + std::to_string(ms) + ", " +
             std::to_string(frames) + ")";
    };
    std::string values = row(11, "take.flac", 200, 8820);
    for (int i = 0; i < kOthers; ++i) values += ", " + row(100 + i, "other" + std::to_string(i) + ".flac", 3200, 8820 + 3 * 44100);
    dbt::lib_exec(db, testing::kFoley,
                  "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at, "
                  "format_type, sample_rate, bit_depth, channels, bit_rate, duration_ms, total_samples) VALUES " + values);
  }
  const std::string take_path = (rain / "take.flac").string();
  const auto long_takes = [&] { return p.orvane({"search", "sounds", "--where", "length>=3", "--format", "paths"}); };
  {
    orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
    ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
    ASSERT_TRUE(orvane::testing::eventually([&] { return p.orvane({"search", "sounds", "--limit", "1"}).code == 0; }));
    // Its row holds the decoded length: the analysis has been at it.
    ASSERT_TRUE(orvane::testing::eventually(
        [&] {
          auto row = p.orvane({"search", "sounds", take_path, "--fields", "length_s", "--format", "tsv"});
          return row.out.find("3.2") != std::string::npos;
        },
        std::chrono::seconds(90)));
    app.signal(SIGTERM);
    ASSERT_EQ(app.wait().code, 0);
  }
  {
    // Stopped mid-run: not every other sound has its waveform yet.
    auto db = dbt::open_test_db(p.data / "db_v5");
    EXPECT_LT(dbt::lib_i64(db, testing::kFoley, "SELECT COUNT(*) FROM wf.waveforms"), kOthers) << "the run was not stopped mid-way";
  }
  orvane::testing::Program again(ORVANE_PROGRAM, {}, p.env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
  ASSERT_TRUE(orvane::testing::eventually([&] { return p.orvane({"search", "sounds", "--limit", "1"}).code == 0; }));
  auto listed = long_takes();
  EXPECT_EQ(listed.code, 0) << listed.err;
  EXPECT_NE(listed.out.find(take_path), std::string::npos) << "the index lost the corrected length";
  auto short_takes = p.orvane({"search", "sounds", "--where", "length<1", "--format", "paths"});
  EXPECT_EQ(short_takes.out.find(take_path), std::string::npos) << short_takes.out;
  again.signal(SIGTERM);
  EXPECT_EQ(again.wait().code, 0);
}

}  // namespace
}  // namespace orvane::cli
