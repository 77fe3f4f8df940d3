// Rows that never got a content hash, whose files kept their size but got a
// new time: each file is extracted afresh and compared with its row. A file
// that was only touched keeps its row and its analysis and learns its hash; a
// file whose format changed is analysed again; one that no longer reads is
// kept and skipped.
#include <gtest/gtest.h>

#include "base/logging.h"
#include "scan/file_system.h"
#include "scan_fixture.h"

namespace orvane::infra::scan {
namespace {

using testing::ScanFixture;

// An hour ahead, the file's time cannot fall in the same second as the one stored by the first
// scan. The size stays as it was, so the time alone marks the row as changed.
void retime(const std::filesystem::path& file) {
  std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
}

TEST_F(ScanFixture, ARetimedRowWithoutAHashIsComparedWithItsFileBeforeItIsAnalysedAgain) {
  write("touched.wav");
  write("reformatted.wav");
  write("unreadable.wav");
  auto first = scan();
  ASSERT_TRUE(first) << first.error().message;
  first->gate.reset();
  // The starting state the rest depends on: all three rows are analysed and none has a hash.
  ASSERT_EQ(lib_i64("SELECT COUNT(*) FROM lib.files WHERE chunk_hash IS NULL AND analyzed_at IS NOT NULL"), 3);
  const auto ids = rows();
  const std::string touched_id = std::to_string(ids.at("touched.wav"));
  const auto analysed_at = lib_i64("SELECT analyzed_at FROM lib.files WHERE id = " + touched_id);
  const auto metadata_rows = lib_i64("SELECT COUNT(*) FROM lib.file_metadata WHERE file_id = " + touched_id);

  // A sample rate fills a fixed-width field of the WAV header, so the 44100 Hz file is as long as
  // the default one. The run of 'x' has that length too but no WAV header, so it cannot be parsed.
  const std::size_t size = testing::wav_bytes(10).size();
  orvane::testing::write_text(root / "reformatted.wav", orvane::testing::wav_bytes(10, 44100));
  ASSERT_EQ(std::filesystem::file_size(root / "reformatted.wav"), size);
  orvane::testing::write_text(root / "unreadable.wav", std::string(size, 'x'));
  // Must come after the writes above, since writing a file sets its time back to now.
  for (const char* name : {"touched.wav", "reformatted.wav", "unreadable.wav"}) retime(root / name);

  auto console = std::make_shared<std::string>();
  logging::install_for_tests(*logging::LogFilter::parse("orvane::scan=info"), console, tmp / "current.log");
  std::vector<std::pair<std::uint32_t, std::uint32_t>> progress;
  ScanOptions options;
  options.progress = [&](std::uint32_t done, std::uint32_t total) { progress.emplace_back(done, total); };
  auto r = scan(options);
  // Taken down before the first ASSERT on the result, because a failed ASSERT leaves the test at
  // once and would keep the test logging installed.
  logging::reset_for_tests();
  ASSERT_TRUE(r) << r.error().message;
  r->gate.reset();

  EXPECT_EQ(r->rechecked, 3u);
  // The counts overlap: 2 unchanged and 1 updated make up the 3 rechecked, and the unreadable file
  // is counted under both unchanged and skipped.
  EXPECT_EQ(r->unchanged, 2u) << "the touched file and the one that cannot be read now";
  EXPECT_EQ(r->updated, 1u) << "the file whose sample rate changed";
  EXPECT_EQ(r->skipped, 1u);
  // The same ids as before: the reformatted file is updated in its own row, not removed and added
  // again under a new id.
  EXPECT_EQ(rows(), ids);
  EXPECT_EQ(progress, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 3}, {3, 3}}));

  // `time_followed` says whether the row's modified_at now equals the file's time on disk. The
  // unreadable file keeps its old time and stays without a hash, so its row still differs from the
  // file.
  struct Row { const char* name; bool analysed; bool hashed; bool time_followed; };
  const Row expected[] = {{"touched.wav", true, true, true},
                          {"reformatted.wav", false, true, true},
                          {"unreadable.wav", true, false, false}};
  const auto mtime = [&](const char* name) { return real_file_system().stat(root / name, false)->mtime_secs; };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.name);
    const std::string where = " FROM lib.files WHERE id = " + std::to_string(ids.at(e.name));
    // SQLite gives 0 or 1 for IS NOT NULL, which compares directly with the bool.
    EXPECT_EQ(lib_i64("SELECT analyzed_at IS NOT NULL" + where), e.analysed);
    EXPECT_EQ(lib_i64("SELECT chunk_hash IS NOT NULL" + where), e.hashed);
    EXPECT_EQ(lib_i64("SELECT modified_at" + where) == mtime(e.name), e.time_followed);
  }
  // The table above only shows that analyzed_at is set. The same value and the same number of
  // metadata rows show that the touched file kept its first analysis.
  EXPECT_EQ(lib_i64("SELECT analyzed_at FROM lib.files WHERE id = " + touched_id), analysed_at);
  EXPECT_EQ(lib_i64("SELECT COUNT(*) FROM lib.file_metadata WHERE file_id = " + touched_id), metadata_rows);
  EXPECT_NE(console->find("照合フェーズ完了 (ハッシュ未記録の行を Pass A の抽出で照合)"), std::string::npos) << *console;
  // The log splits the three rows as 1 + 2 where the result has 2 unchanged + 1 updated, so
  // reanalyze=2 does not mean that two rows were updated.
  EXPECT_NE(console->find("verified=3 kept=1 reanalyze=2"), std::string::npos) << *console;
}

}  // namespace
}  // namespace orvane::infra::scan
