// Folder detection in dragged path lists, on a real temporary tree and through
// a counting file system that shows which reads were made.
#include <gtest/gtest.h>

#include <filesystem>

#include "domain_search/drag_classify.h"
#include "test_support/temp_dir.h"

namespace orvane::domain::search {
namespace {

namespace fs = std::filesystem;

// Forwards both reads to the real file system and counts them, so a test can tell one folder
// listing from a status read per path.
class CountingFs final : public DragFileSystem {
 public:
  std::optional<std::vector<Entry>> list(const std::string& folder) override {
    ++listings;
    // The count goes up before the refusal, so a denied listing still shows as one attempt.
    if (deny_listing) return std::nullopt;
    return real_drag_file_system().list(folder);
  }
  std::optional<bool> is_folder_following_links(const std::string& path) override {
    ++status_reads;
    return real_drag_file_system().is_folder_following_links(path);
  }
  // Counts are never reset: a second classification through the same object adds to them.
  int listings = 0;
  int status_reads = 0;
  bool deny_listing = false;
};

class DragClassify : public ::testing::Test {
 protected:
  // n files a0.wav.. in `dir`, plus the extra names given.
  std::vector<std::string> files(const fs::path& dir, int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
      auto p = dir / ("a" + std::to_string(i) + ".wav");
      // Names depend only on the index, so a second call for the same folder rewrites the same
      // files; files left from a longer call stay on disk.
      testing::write_text(p, "x");
      out.push_back(p.string());
    }
    return out;
  }
  testing::TempDir tmp;
  CountingFs counting;
};

TEST_F(DragClassify, SimpleCases) {
  fs::create_directories(tmp / "folder");
  testing::write_text(tmp / "file.wav", "x");
  EXPECT_FALSE(drag_classify_paths({}, counting));
  EXPECT_FALSE(drag_classify_paths({(tmp / "missing").string()}, counting));
  EXPECT_TRUE(drag_classify_paths({(tmp / "folder").string()}, counting));
  EXPECT_FALSE(drag_classify_paths({(tmp / "file.wav").string()}, counting));
  EXPECT_TRUE(drag_classify_paths({"/"}, counting));  // the root has no parent, read on its own
}

TEST_F(DragClassify, EightPathsOfOneFolderCostOneListing) {
  auto paths = files(tmp.path(), 8);
  EXPECT_FALSE(drag_classify_paths(paths, counting));
  EXPECT_EQ(counting.listings, 1);
  EXPECT_EQ(counting.status_reads, 0);

  // Seven paths, one fewer than above, are read one by one instead. A new counter keeps the first
  // run's listing out of these numbers.
  CountingFs seven;
  paths.pop_back();
  EXPECT_FALSE(drag_classify_paths(paths, seven));
  EXPECT_EQ(seven.listings, 0);
  EXPECT_EQ(seven.status_reads, 7);
}

TEST_F(DragClassify, SubfolderFoundByTheListing) {
  auto paths = files(tmp.path(), 7);
  fs::create_directories(tmp / "sub");
  // Seven files and the subfolder make eight paths with one parent, so the listing alone answers
  // and no status read is needed.
  paths.push_back((tmp / "sub").string());
  EXPECT_TRUE(drag_classify_paths(paths, counting));
  EXPECT_EQ(counting.status_reads, 0);
}

TEST_F(DragClassify, LinkToFolderCountsOnlyWhenReadOnItsOwn) {
  fs::create_directories(tmp / "target");
  fs::create_directories(tmp / "drag");
  fs::create_directory_symlink(tmp / "target", tmp / "drag" / "link");
  auto eight = files(tmp / "drag", 7);
  eight.push_back((tmp / "drag" / "link").string());
  EXPECT_FALSE(drag_classify_paths(eight, counting));  // the listing sees a link, not a folder
  // Six files and the link make seven paths, so the link gets its own status read, which follows
  // it to the target folder.
  auto seven = files(tmp / "drag", 6);
  seven.push_back((tmp / "drag" / "link").string());
  EXPECT_TRUE(drag_classify_paths(seven, counting));
}

TEST_F(DragClassify, UnlistableFolderFallsBackToSingleReads) {
  auto paths = files(tmp.path(), 9);
  // The refused listing must not decide the answer: one failed attempt, then nine status reads for
  // the nine paths.
  counting.deny_listing = true;
  EXPECT_FALSE(drag_classify_paths(paths, counting));
  EXPECT_EQ(counting.listings, 1);
  EXPECT_EQ(counting.status_reads, 9);
}

TEST_F(DragClassify, SameKeyReadOnceAndCaseMakesTwoPaths) {
  testing::write_text(tmp / "x.wav", "x");
  fs::create_directories(tmp / "X.wav");  // another entry on a case-sensitive file system
  std::string file = (tmp / "x.wav").string();
  // The trailing slash and the repeats reduce to one key, so three paths cost one read.
  EXPECT_FALSE(drag_classify_paths({file, file + "/", file}, counting));
  EXPECT_EQ(counting.status_reads, 1);
  EXPECT_TRUE(drag_classify_paths({file, (tmp / "X.wav").string()}, counting));
}

}  // namespace
}  // namespace orvane::domain::search
