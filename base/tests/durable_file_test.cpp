#include "base/durable_file.h"

#include <gtest/gtest.h>

#include "test_support/temp_dir.h"

namespace orvane {
namespace {

using testing::TempDir;

TEST(WriteFileAtomically, ReplacesTheFileAndLeavesNoTemporary) {
  TempDir dir;
  auto target = dir / "config.json";
  testing::write_text(target, "old");
  ASSERT_TRUE(write_file_atomically(target, std::string_view("new contents")));
  EXPECT_EQ(testing::read_text(target), "new contents");
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST(WriteFileAtomically, FailedRenameLeavesNoTemporary) {
  TempDir dir;
  // A folder in the target's place makes the final rename fail, even for root.
  std::filesystem::create_directory(dir / "taken");
  testing::write_text(dir / "taken" / "inside", "precious");
  auto written = write_file_atomically(dir / "taken", std::string_view("lost?"));
  ASSERT_FALSE(written);
  EXPECT_FALSE(written.error().message.empty());
  EXPECT_EQ(testing::read_text(dir / "taken" / "inside"), "precious");
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST(WriteFileAtomically, MissingFolderIsAnError) {
  TempDir dir;
  auto written = write_file_atomically(dir / "no" / "such" / "file", std::string_view("x"));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().path, dir / "no" / "such" / "file");
}

}  // namespace
}  // namespace orvane
