// The one way from a catalogue path (NFC) back to its file on disk, whatever
// Unicode form the disk holds the names in.
#include <dirent.h>
#include <gtest/gtest.h>

#include <optional>

#include "base/unicode.h"
#include "database/paths.h"
#include "test_support/temp_dir.h"

namespace orvane::infra::database {
namespace {

namespace fs = std::filesystem;
using orvane::testing::TempDir;
using orvane::testing::write_text;

const std::string kKase = "K\xC3\xA4se.wav";                        // Käse, composed
const std::string kBarApfel = "B\xC3\xA4r_\xC3\x84pfel.wav";         // Bär_Äpfel, composed
const std::string kBarApfelMixed = "Ba\xCC\x88r_\xC3\x84pfel.wav";   // ä decomposed, Ä composed
const std::string kBarApfelMixed2 = "B\xC3\xA4r_A\xCC\x88pfel.wav";  // ä composed, Ä decomposed
const std::string kGrune = "Gr\xC3\xBCn\xC3\xA9";                    // Grüné, composed
const std::string kGruneMixed = "Gru\xCC\x88n\xC3\xA9";              // ü decomposed, é composed

// The names of a folder in the order the file system returns them.
std::vector<std::string> listed(const fs::path& dir) {
  std::vector<std::string> out;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  while (const dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") out.push_back(name);
  }
  ::closedir(d);
  return out;
}

TEST(LibraryFileLocation, FindsTheFileWhateverFormItsNamesTakeOnDisk) {
  struct Case {
    const char* name;
    std::vector<std::string> on_disk;  // files made below the root
    std::string stored;                // the catalogue path (NFC)
    std::optional<std::string> want;   // the file found; none: the stored path
  };
  const Case cases[] = {
      {"ASCII is joined, the disk not asked", {}, "a/b.wav", std::nullopt},
      {"as stored", {kKase}, kKase, kKase},
      {"decomposed whole", {to_nfd(kKase)}, kKase, to_nfd(kKase)},
      {"both: the stored spelling first", {to_nfd(kKase), kKase}, kKase, kKase},
      {"a name decomposed in part", {kBarApfelMixed}, kBarApfel, kBarApfelMixed},
      {"a decomposed folder holding a composed name", {to_nfd(kGrune) + "/" + kKase}, kGrune + "/" + kKase,
       to_nfd(kGrune) + "/" + kKase},
      {"folder and name each decomposed in part", {kGruneMixed + "/" + kBarApfelMixed}, kGrune + "/" + kBarApfel,
       kGruneMixed + "/" + kBarApfelMixed},
      {"nothing matches", {}, kKase, std::nullopt},
      // Linux names are case-sensitive: another case is another file.
      {"another letter case is not the file", {"k\xC3\xA4se.wav"}, kKase, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const fs::path root = tmp.path() / "lib";
    fs::create_directories(root);
    for (const auto& file : c.on_disk) write_text(root / file, file);
    const fs::path want = root / c.want.value_or(c.stored);
    EXPECT_EQ(locate_library_file(root, c.stored), want);
  }
}

TEST(LibraryFileLocation, AnEmptyRootIsOnlyJoined) {
  // A path alone would be looked up in the working folder.
  EXPECT_EQ(locate_library_file("", kKase), fs::path(kKase));
  EXPECT_EQ(locate_library_file("", "a//b/"), fs::path("a/b"));
}

// Two names of one folder whose NFC forms are equal: the spelling as stored,
// then the decomposed one, then the first the folder lists. A scan keeps the
// same one of such twins, so the catalogue row describes the file read here.
TEST(LibraryFileLocation, OfTwinsTheStoredThenTheDecomposedThenTheFirstListedIsTaken) {
  {
    SCOPED_TRACE("two spellings decomposed in part");
    TempDir tmp;
    write_text(tmp / kBarApfelMixed, "1");
    write_text(tmp / kBarApfelMixed2, "2");
    const auto names = listed(tmp.path());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(locate_library_file(tmp.path(), kBarApfel), tmp.path() / names.front());
  }
  {
    SCOPED_TRACE("the decomposed spelling before one decomposed in part");
    TempDir tmp;
    write_text(tmp / kBarApfelMixed, "1");
    write_text(tmp / to_nfd(kBarApfel), "2");
    EXPECT_EQ(locate_library_file(tmp.path(), kBarApfel), tmp.path() / to_nfd(kBarApfel));
  }
  {
    SCOPED_TRACE("twin folders: the file is looked for in each");
    TempDir tmp;
    const std::string other = "Gr\xC3\xBCne\xCC\x81";  // ü composed, é decomposed
    fs::create_directories(tmp / kGruneMixed);
    fs::create_directories(tmp / other);
    const auto folders = listed(tmp.path());
    ASSERT_EQ(folders.size(), 2u);
    write_text(tmp / folders.back() / kKase, "x");  // only in the folder listed second
    EXPECT_EQ(locate_library_file(tmp.path(), kGrune + "/" + kKase), tmp.path() / folders.back() / kKase);
  }
}

// A folder's listing is kept for the next file, but never past a change.
TEST(LibraryFileLocation, FollowsAFolderThatChanges) {
  TempDir tmp;
  write_text(tmp / kBarApfelMixed, "x");
  write_text(tmp / "other.wav", "x");
  EXPECT_EQ(locate_library_file(tmp.path(), kBarApfel), tmp.path() / kBarApfelMixed);
  fs::rename(tmp / kBarApfelMixed, tmp / kBarApfelMixed2);
  EXPECT_EQ(locate_library_file(tmp.path(), kBarApfel), tmp.path() / kBarApfelMixed2);
  fs::remove(tmp / kBarApfelMixed2);
  EXPECT_EQ(locate_library_file(tmp.path(), kBarApfel), tmp.path() / kBarApfel);
}

}  // namespace
}  // namespace orvane::infra::database
