// What a scan's header parses, run on the probe pool's workers, leave in the
// log and the catalogue: the probe's warnings reach the log file, a file only
// the decoder can tell is stored as it reads it, a parse failure is logged.
#include <gtest/gtest.h>

#include "base/logging.h"
#include "scan/file_pass.h"
#include "scan_fixture.h"

namespace orvane::infra::scan {
namespace {

using testing::ScanFixture;

std::string audio_fixture(const char* name) {
  return orvane::testing::read_text(std::filesystem::path(ORVANE_AUDIO_FIXTURES) / name);
}

std::size_t occurrences(const std::string& text, std::string_view needle) {
  std::size_t n = 0;
  for (auto pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) ++n;
  return n;
}

TEST_F(ScanFixture, WhatItsProbesWarnOfAndFailAtIsLoggedAndTheDecoderHasItsSay) {
  const std::string adts = audio_fixture("aac_adts_44100_stereo.aac");
  // One frame alone: the header's own reader gives up and the decoder decides.
  // Cut from the generated sine, the same bytes on every build: the stereo
  // fixture is dithered afresh each time, and the decoder gives up on some of
  // its first frames.
  const std::string mono = audio_fixture("aac_adts_1s_mono.aac");
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(mono[i]); };
  const std::size_t frame = (std::size_t(byte(3) & 0x03) << 11) | (std::size_t{byte(4)} << 3) | (byte(5) >> 5);
  // No channel configuration in the first header: stereo is taken, with a warning.
  std::string no_channels = adts;
  no_channels[2] = static_cast<char>(no_channels[2] & ~0x01);
  no_channels[3] = static_cast<char>(no_channels[3] & 0x3F);
  for (int i = 0; i < 6; ++i) {
    orvane::testing::write_text(root / ("one_frame" + std::to_string(i) + ".aac"), mono.substr(0, frame));
    orvane::testing::write_text(root / ("no_channels" + std::to_string(i) + ".aac"), no_channels);
    write("plain" + std::to_string(i) + ".wav");
  }
  orvane::testing::write_text(root / "broken.wav", std::string("RIFF\x04\0\0\0WAVE", 12));

  const auto log_file = tmp / "current.log";
  auto console = std::make_shared<std::string>();
  logging::install_for_tests(*logging::LogFilter::parse("orvane::infra::library_scan=debug"), console,
                             log_file);
  auto scanned = scan();
  const std::string logged = orvane::testing::read_text(log_file);
  logging::reset_for_tests();
  ASSERT_TRUE(scanned) << scanned.error().message;
  scanned->gate.reset();

  EXPECT_EQ(occurrences(logged, "チャンネル数が取得できない"), 6u) << logged;
  EXPECT_EQ(occurrences(*console, "header parse failed for " + (root / "broken.wav").string()), 1u)
      << *console;
  EXPECT_EQ(scanned->added, 18u);
  // Only the file no parse could read is named refused, though the decoder's
  // files failed on the workers first.
  EXPECT_EQ(occurrences(logged, "音声として読めないため登録しませんでした"), 1u) << logged;
  EXPECT_EQ(lib_i64("SELECT COUNT(*) FROM lib.files WHERE relative_path LIKE 'no_channels%' "
                    "AND channels = 2 AND sample_rate = 44100"),
            6);
  EXPECT_EQ(lib_i64("SELECT COUNT(*) FROM lib.files WHERE relative_path LIKE 'one_frame%' "
                    "AND format_type = 'aac' AND sample_rate = 44100"),
            6);
}

// The per-file pass tells its header time for every file.
TEST_F(ScanFixture, EveryFileOfThePerFilePassLogsItsHeaderTime) {
  write("a.wav");
  write("b.wav");
  auto scanned = scan();
  ASSERT_TRUE(scanned) << scanned.error().message;
  scanned->gate.reset();
  ASSERT_TRUE(database::db::with_library_mut(*db, uuid, [](database::Connection& c) -> Result<void, database::DbError> {
    if (auto done = c.execute_batch("UPDATE lib.files SET analyzed_at = NULL"); !done) {
      return unexpected(database::DbError(done.error()));
    }
    return {};
  }));
  auto pending = list_unanalyzed_files(*db, uuid);
  ASSERT_TRUE(pending);
  ASSERT_EQ(pending->size(), 2u);

  auto console = std::make_shared<std::string>();
  logging::install_for_tests(*logging::LogFilter::parse("orvane::scan=debug"), console, {});
  auto pass = scan_files_pass(*db, uuid, root, *pending, 7, gate, {});
  logging::reset_for_tests();
  ASSERT_TRUE(pass) << pass.error().message;
  for (const auto& file : *pending) {
    SCOPED_TRACE(file.relative_path);
    EXPECT_EQ(occurrences(*console, "orvane::scan: scan per-file 解析内訳 (Pass A: メタのみ) library_id=7 file_id=" +
                                        std::to_string(file.id) + " header_ms="),
              1u)
        << *console;
  }
}

}  // namespace
}  // namespace orvane::infra::scan
