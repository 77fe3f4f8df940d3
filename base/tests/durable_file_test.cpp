#include "base/durable_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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

// What is made for the data folder is the owner's alone, whatever the umask
// lets through; a folder an earlier version left open is closed, the folders
// above the one asked for that exist are left as they are.
TEST(OwnerOnly, FilesAndFoldersMadeForTheDataFolderAreTheOwnersAlone) {
  namespace fs = std::filesystem;
  TempDir dir;
  fs::permissions(dir.path(), fs::perms(0755));
  fs::create_directory(dir / "scratch");
  fs::permissions(dir / "scratch", fs::perms(0755));
  const mode_t before = ::umask(022);
  const bool written = static_cast<bool>(write_file_atomically(dir / "config.json", std::string_view("{}")));
  const std::error_code made = create_owner_only_folders(dir / "index" / "libs");
  const std::error_code closed = create_owner_only_folders(dir / "scratch");
  ::umask(before);
  ASSERT_TRUE(written);
  ASSERT_FALSE(made) << made.message();
  ASSERT_FALSE(closed) << closed.message();
  const std::pair<const char*, unsigned> modes[] = {
      {"config.json", 0600}, {"index", 0700}, {"index/libs", 0700}, {"scratch", 0700}, {"", 0755}};
  for (const auto& [name, mode] : modes) {
    SCOPED_TRACE(name);
    EXPECT_EQ(static_cast<unsigned>(fs::status(dir / name).permissions() & fs::perms::all), mode);
  }
  EXPECT_EQ(create_owner_only_folders(dir / "config.json"), std::make_error_code(std::errc::not_a_directory));
}

// A data folder an earlier version made: its index and scratch copies, open
// to other users, become the owner's alone; what a link inside points at
// (outside the data folder) is left as it is.
TEST(OwnerOnly, WhatAnEarlierVersionLeftOpenBecomesTheOwnersAlone) {
  namespace fs = std::filesystem;
  TempDir dir;
  fs::create_directories(dir / "index" / "libs" / "u1");
  fs::create_directories(dir / "index" / "whole-lists");
  fs::create_directories(dir / "outside");
  for (const char* file : {"index/global-meta.bin", "index/libs/u1/files.bin", "index/whole-lists/l.bin", "outside/x"}) {
    ASSERT_TRUE(write_file_atomically(dir / file, std::string_view("x")));
    fs::permissions(dir / file, fs::perms(0644));
  }
  for (const char* folder : {"index", "index/libs", "index/libs/u1", "index/whole-lists", "outside"}) {
    fs::permissions(dir / folder, fs::perms(0755));
  }
  fs::create_symlink(dir / "outside", dir / "index" / "libs" / "link");
  make_tree_owner_only(dir / "index");
  const std::pair<const char*, unsigned> modes[] = {
      {"index", 0700}, {"index/libs", 0700}, {"index/libs/u1", 0700}, {"index/whole-lists", 0700},
      {"index/global-meta.bin", 0600}, {"index/libs/u1/files.bin", 0600}, {"index/whole-lists/l.bin", 0600},
      {"outside", 0755}, {"outside/x", 0644}};
  for (const auto& [name, mode] : modes) {
    SCOPED_TRACE(name);
    EXPECT_EQ(static_cast<unsigned>(fs::status(dir / name).permissions() & fs::perms::all), mode);
  }
}

}  // namespace
}  // namespace orvane
