// Copies of sent sounds: free names, identical files reused, the 9,999-name
// limit, the modification time, and the library-folder rule.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "copy/copy.h"
#include "reaper_ext_testing/fake_host.h"

namespace orvane::reaper_testing {
namespace {

using namespace orvane::reaper;
namespace fs = std::filesystem;

// Builds real files in a temporary folder for each test and checks what copying them yields: a
// CopiedFile with its path and whether it was reused, or an error text. A CopyCache stands for one
// request, so a second call with the same cache is answered from it, while a fresh cache makes the
// copy code look at the files on disk. The last two tests check how a destination folder is chosen
// and whether it lies in a library.
void write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  // The temporary stream is closed at the end of this statement, so the bytes are on file before a
  // copy reads them.
  std::ofstream(path, std::ios::binary) << text;
}

TEST(MediaCopies, CandidateNamesCountBeforeTheLastDot) {
  // Number 1 is the plain name. A dot at the very start does not begin an extension, so ".wav"
  // gets its number at the end.
  const std::vector<std::tuple<std::string, int, std::string>> cases = {
      {"rain.wav", 1, "rain.wav"},          {"rain.wav", 2, "rain (2).wav"},
      {"archive.tar.gz", 2, "archive.tar (2).gz"}, {".wav", 2, ".wav (2)"},
      {"README", 9999, "README (9999)"},
  };
  for (const auto& [name, n, expected] : cases) EXPECT_EQ(candidate_name(name, n), expected) << name << n;
}

TEST(MediaCopies, AFreeNameIsFoundAndAnIdenticalFileIsReused) {
  TempDir dir;
  const std::string src = dir.path() + "/src/rain.wav";
  write(src, "the rain");
  const std::string dest = dir.path() + "/copies";
  // Both taken names hold other contents than the source, so neither can be reused and number 3 is
  // the first free one.
  write(dest + "/rain.wav", "other one");
  write(dest + "/rain (2).wav", "other two");
  CopyCache cache;
  auto first = copy_media_file(src, dest, cache);
  ASSERT_TRUE(std::holds_alternative<CopiedFile>(first));
  EXPECT_EQ(std::get<CopiedFile>(first).path, dest + "/rain (3).wav");
  EXPECT_FALSE(std::get<CopiedFile>(first).reused);
  // The same source in the same request comes from the cache.
  auto again = copy_media_file(src, dest, cache);
  EXPECT_EQ(std::get<CopiedFile>(again).path, dest + "/rain (3).wav");
  EXPECT_TRUE(std::get<CopiedFile>(again).reused);
  // A later request finds the identical copy instead of writing a fourth.
  CopyCache later;
  auto reused = copy_media_file(src, dest, later);
  EXPECT_EQ(std::get<CopiedFile>(reused).path, dest + "/rain (3).wav");
  EXPECT_TRUE(std::get<CopiedFile>(reused).reused);
  EXPECT_FALSE(fs::exists(dest + "/rain (4).wav"));
}

TEST(MediaCopies, AFileOfEqualSizeWithOneDifferentByteIsNotReused) {
  TempDir dir;
  std::string body(600 * 1024, 'x');
  write(dir.path() + "/src/a.wav", body);
  // Only the last of 614,400 bytes differs, so comparing sizes or just the beginning of the files
  // would wrongly reuse this one.
  body.back() = 'y';
  write(dir.path() + "/copies/a.wav", body);
  CopyCache cache;
  auto copied = copy_media_file(dir.path() + "/src/a.wav", dir.path() + "/copies", cache);
  EXPECT_EQ(std::get<CopiedFile>(copied).path, dir.path() + "/copies/a (2).wav");
}

TEST(MediaCopies, AllCandidatesTakenGivesUpAfter9999) {
  TempDir dir;
  const std::string dest = dir.path() + "/copies";
  write(dir.path() + "/src/x", "mine");
  // Fills "x" and "x (2)" up to "x (9999)", none with the source's contents, so there is nothing
  // to reuse either.
  for (int n = 1; n <= 9999; ++n) write(dest + "/" + candidate_name("x", n), "taken");
  CopyCache cache;
  auto copied = copy_media_file(dir.path() + "/src/x", dest, cache);
  ASSERT_TRUE(std::holds_alternative<std::string>(copied));
  EXPECT_EQ(std::get<std::string>(copied), "copy failed (" + dest + "): too many files named x in " + dest);
  EXPECT_FALSE(fs::exists(dest + "/x (10000)"));
}

TEST(MediaCopies, TheCopyKeepsTheSourcesModificationTime) {
  TempDir dir;
  const std::string src = dir.path() + "/src/old.wav";
  write(src, "old sound");
  // UTIME_OMIT leaves the access time alone. The fraction of 0.123 s shows up a copy that keeps
  // whole seconds only.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1'500'000'000, 123'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, src.c_str(), times, 0), 0);
  CopyCache cache;
  auto copied = copy_media_file(src, dir.path() + "/copies", cache);
  struct stat st {};
  ASSERT_EQ(::stat(std::get<CopiedFile>(copied).path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1'500'000'000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123'000'000);
}

TEST(MediaCopies, MissingSourcesAndFoldersAreRefused) {
  TempDir dir;
  CopyCache cache;
  EXPECT_EQ(std::get<std::string>(copy_media_file(dir.path() + "/none.wav", dir.path(), cache)), "file not found");
  // A folder given as the source is refused just like a missing file.
  EXPECT_EQ(std::get<std::string>(copy_media_file(dir.path(), dir.path() + "/c", cache)), "file not found");
  // The requested folder is judged first: a relative one is an error even though a usable media
  // folder is there. The media folder counts only when the request is empty.
  EXPECT_EQ(decide_copy_folder("media", "/p").error, "the copy folder must be an absolute path: media");
  EXPECT_EQ(decide_copy_folder("", "relative/media").error, "REAPER has no media folder to copy into");
  EXPECT_EQ(decide_copy_folder("", "/proj/media").folder, "/proj/media");
}

TEST(MediaCopies, LibraryFoldersHoldPathsBelowThemEvenThroughLinks) {
  TempDir dir;
  const std::string lib = dir.path() + "/libs";
  fs::create_directories(lib + "/rain");
  fs::create_symlink(lib, dir.path() + "/link");
  // The relative entry must not keep the later one from matching, and a match is returned as it
  // was listed, with its trailing slash.
  const std::vector<std::string> libraries = {"relative", lib + "/"};
  EXPECT_EQ(find_library_folder(lib, libraries), lib + "/");
  // The last two parts do not exist yet, so the link has to be resolved from the part of the path
  // that does.
  EXPECT_EQ(find_library_folder(dir.path() + "/link/rain/not-yet/deeper", libraries), lib + "/");
  // "libs2" begins with the same letters as "libs" but is a sibling, so a plain text prefix is not
  // enough.
  EXPECT_EQ(find_library_folder(dir.path() + "/libs2", libraries), std::nullopt);
  // The ".." leads back out of the library, although the path starts with its name.
  EXPECT_EQ(find_library_folder(lib + "/../elsewhere", libraries), std::nullopt);
}

}  // namespace
}  // namespace orvane::reaper_testing
