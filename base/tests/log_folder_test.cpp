/*
 * Checks what preparing the log folder does to files left by earlier runs. Each test lays out a
 * temporary folder, sets write times where names depend on them, calls prepare_log_folder and then
 * looks at the names and contents on disk. The returned path is the file to write to, and diag
 * stays empty unless something went wrong.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <regex>

#include "base/logging.h"
#include "test_support/temp_dir.h"

namespace orvane::logging {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Sets access and write time alike, so that the name a rotated log gets is known in advance.
void set_mtime(const fs::path& path, long secs, long nanos) {
  struct timespec times[2] = {{secs, nanos}, {secs, nanos}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(LogFolder, RotatesCurrentLogByItsLastWriteTime) {
  TempDir dir;
  testing::write_text(dir / "current.log", "previous run\n");
  // The archive name is the seconds padded to ten digits and the milliseconds to three: 42,000,000
  // ns gives _042.
  set_mtime(dir / "current.log", 1'700'000'123, 42'000'000);  // 42 ms past the second

  std::string diag;
  fs::path opened = prepare_log_folder(dir.path(), diag);

  EXPECT_EQ(opened, dir / "current.log");
  EXPECT_TRUE(diag.empty()) << diag;
  EXPECT_EQ(testing::read_text(dir / "1700000123_042.log"), "previous run\n");
  EXPECT_TRUE(fs::exists(dir / "current.log"));
  EXPECT_EQ(fs::file_size(dir / "current.log"), 0u);
}

TEST(LogFolder, ClashingNameGetsAUuid) {
  TempDir dir;
  testing::write_text(dir / "0000000005_000.log", "older\n");
  testing::write_text(dir / "current.log", "newer\n");
  // Five seconds past the epoch gives 0000000005_000, the name already taken above. The older file
  // must keep it, and the newer one gets a random (version 4) uuid appended.
  set_mtime(dir / "current.log", 5, 0);

  std::string diag;
  prepare_log_folder(dir.path(), diag);

  EXPECT_EQ(testing::read_text(dir / "0000000005_000.log"), "older\n");
  const std::regex uuid_name(
      "0000000005_000_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.log");
  auto names = names_in(dir.path());
  EXPECT_EQ(std::count_if(names.begin(), names.end(),
                          [&](const std::string& n) { return std::regex_match(n, uuid_name); }),
            1);
}

TEST(LogFolder, KeepsTheTenNewestOldLogsAndTheCliJournal) {
  TempDir dir;
  // There is no current.log here, so nothing is rotated in: of the twelve, numbers 1 and 2 go and
  // ten stay. The journal also ends in .log but is neither counted nor removed.
  for (int i = 1; i <= 12; ++i) testing::write_text(dir / fmt::format("{:010}_000.log", i), "x");
  testing::write_text(dir / "cli-operations.log", "journal");

  std::string diag;
  prepare_log_folder(dir.path(), diag);

  EXPECT_FALSE(fs::exists(dir / "0000000001_000.log"));
  EXPECT_FALSE(fs::exists(dir / "0000000002_000.log"));
  EXPECT_TRUE(fs::exists(dir / "0000000003_000.log"));
  EXPECT_TRUE(fs::exists(dir / "0000000012_000.log"));
  EXPECT_EQ(testing::read_text(dir / "cli-operations.log"), "journal");
}

TEST(LogFolder, FallsBackToASubstituteThatIsRotatedNextTime) {
  TempDir dir;
  // A folder where current.log should be makes the file unopenable.
  fs::create_directory(dir / "current.log");

  std::string diag;
  fs::path opened = prepare_log_folder(dir.path(), diag);
  EXPECT_EQ(opened, dir / "current_2.log");
  EXPECT_NE(diag.find("[logging] 代替ログファイルを使用: "), std::string::npos) << diag;

  testing::write_text(opened, "substitute run\n");
  set_mtime(opened, 77, 0);
  // With the obstacle gone the next call can open current.log again, and it must also archive the
  // substitute under that file's own write time, 77 seconds, so that its lines are not lost.
  fs::remove(dir / "current.log");
  diag.clear();
  EXPECT_EQ(prepare_log_folder(dir.path(), diag), dir / "current.log");
  EXPECT_EQ(testing::read_text(dir / "0000000077_000.log"), "substitute run\n");
}

}  // namespace
}  // namespace orvane::logging
