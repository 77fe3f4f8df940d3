// The one way from a catalogue path (NFC) back to its file on disk, whatever
// Unicode form the disk holds the names in.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "base/unicode.h"
#include "database/paths.h"
#include "test_support/capability.h"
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

// A small ext2 file system, whose times are whole seconds, on a folder of its
// own: made and mounted through a loop device, which needs root.
class WholeSecondDisk {
 public:
  WholeSecondDisk() {
    const std::string image = (tmp_ / "disk.img").string();
    fs::create_directories(mount_point());
    mounted_ = std::system(("mke2fs -q -t ext2 -I 128 '" + image + "' 2M >/dev/null 2>&1 && mount -o loop '" + image +
                            "' '" + mount_point().string() + "' >/dev/null 2>&1")
                               .c_str()) == 0;
  }
  ~WholeSecondDisk() {
    if (mounted_) (void)std::system(("umount -l '" + mount_point().string() + "'").c_str());
  }
  bool mounted() const { return mounted_; }
  fs::path mount_point() const { return tmp_.path() / "mnt"; }

 private:
  TempDir tmp_;
  bool mounted_ = false;
};

std::int64_t folder_mtime_ns(const fs::path& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// Where the folder's times are whole seconds, a rename within the second of
// the last change leaves its times as they were: a listing taken in that
// second is not trusted, so the renamed file is still found.
TEST(LibraryFileLocation, FollowsAFolderRenamedWithinOneSecondOfAWholeSecondClock) {
  WholeSecondDisk disk;
  if (!disk.mounted()) ORVANE_SKIP_WITHOUT_CAPABILITY("cannot mount an ext2 image (needs root and mke2fs)");
  const fs::path dir = disk.mount_point() / "lib";
  fs::create_directories(dir);
  // The rename must fall in the second of the folder's last change, a while
  // after the listing; a try whose rename slipped into the next second shows
  // nothing and is made again.
  bool tried = false;
  for (int attempt = 0; attempt < 20 && !tried; ++attempt) {
    for (const auto& name : listed(dir)) fs::remove(dir / name);
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto into_second = now - std::chrono::duration_cast<std::chrono::seconds>(now);
    std::this_thread::sleep_for(std::chrono::seconds(1) - into_second + std::chrono::milliseconds(20));
    write_text(dir / kBarApfelMixed, "x");
    const std::int64_t changed = folder_mtime_ns(dir);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_EQ(locate_library_file(dir, kBarApfel), dir / kBarApfelMixed);
    fs::rename(dir / kBarApfelMixed, dir / kBarApfelMixed2);
    if (folder_mtime_ns(dir) != changed) continue;
    tried = true;
    EXPECT_EQ(locate_library_file(dir, kBarApfel), dir / kBarApfelMixed2);
  }
  EXPECT_TRUE(tried) << "no rename fell within the second of the change";
}

}  // namespace
}  // namespace orvane::infra::database
