/*
 * Runs the folder walk, the single-entry read and the dirty-folder listing on small trees in a
 * temporary folder and checks what they list, count and report. Faults that a disk does not give
 * on demand come from a file system that forwards to the real one and alters the answer for chosen
 * paths; a test fills those path sets before the call it checks. The walk covers the tree, while
 * the dirty-folder listing reads just the folders it is given. Entries that could not be read are
 * kept apart from entries left out on purpose.
 */
#include "scan/folder_walk.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"

namespace orvane::infra::scan {
namespace {

using orvane::testing::TempDir;
using orvane::testing::write_text;
namespace fs = std::filesystem;

// The real file system with faults injected by path.
class FaultyFs final : public FileSystem {
 public:
  // Paths are matched as exact strings, so a test has to spell a path the way the walk builds it:
  // the root joined with the relative path, without a trailing slash.
  Result<NodeInfo, std::string> stat(const fs::path& path, bool follow) const override {
    if (stat_failures.count(path.string())) return unexpected(std::string("vanished"));
    auto info = real_file_system().stat(path, follow);
    // A device number one higher than the real one is enough to make the path look like a mount of
    // another file system.
    if (info && other_device.count(path.string())) info->dev += 1;
    return info;
  }
  Result<std::vector<DirItem>, std::string> list(const fs::path& dir) const override {
    if (list_failures.count(dir.string())) return unexpected(std::string("Permission denied"));
    auto items = real_file_system().list(dir);
    // The entry stays in the listing and loses only its type, so the caller has to ask stat() for
    // it, where `stat_failures` can strike as well.
    if (items)
      for (DirItem& item : *items)
        if (untyped.count((dir / item.name).string())) item.kind = NodeKind::Unknown;
    return items;
  }
  // `untyped`: listed without their type, as some file systems do.
  std::set<std::string> list_failures, stat_failures, other_device, untyped;
};

// Sorted because the order of a directory listing is up to the file system. The order is by byte,
// so capitals come first: "sub/Kick.wav" stands before "sub/back\slash.flac" and "sub/kick.wav"
// last.
std::vector<std::string> paths_of(const FolderWalk& w) {
  std::vector<std::string> out;
  for (const auto& f : w.files) out.push_back(f.relative_path);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(FolderWalk, AcceptsOnlyAudioExtensionsByName) {
  struct Case {
    const char* name;
    std::optional<std::string> ext;
  };
  // The text after the last dot decides, in lower case: "a.b.flac" gives "flac". A name that is
  // nothing but ".wav" has no extension, nor has one that ends in its dot. Near relatives such as
  // "wave", "aifc" and "m4b" are refused.
  const Case cases[] = {
      {"Take1.WAV", "wav"}, {".wav", std::nullopt}, {"take.", std::nullopt},
      {"a.b.flac", "flac"}, {"x.aifc", std::nullopt}, {"x.opus", std::nullopt},
      {"x.wave", std::nullopt}, {"x.mp4", std::nullopt}, {"x.m4b", std::nullopt},
      {"x.AiFf", "aiff"}, {"noext", std::nullopt}, {"x.m4a", "m4a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(accepted_audio_extension(c.name), c.ext);
  }
}

TEST(FolderWalk, ListsFilesAndFoldersOfACompleteTree) {
  TempDir dir;
  write_text(dir / "lib/a.wav", "1234");
  write_text(dir / "lib/sub/Kick.wav", "x");
  write_text(dir / "lib/sub/kick.wav", "yy");  // case differs: a second file on Linux
  write_text(dir / "lib/sub/back\\slash.flac", "z");
  write_text(dir / "lib/sub/notes.txt", "ignored");
  write_text(dir / "lib/sub/deeper/c.mp3", "c");
  FolderWalk w = walk_library_root(dir / "lib");
  EXPECT_TRUE(w.complete());
  EXPECT_EQ(paths_of(w), (std::vector<std::string>{"a.wav", "sub/Kick.wav", "sub/back\\slash.flac",
                                                   "sub/deeper/c.mp3", "sub/kick.wav"}));
  // The root, "sub" and "sub/deeper". The root comes first and has the empty relative path.
  ASSERT_EQ(w.folders.size(), 3u);
  EXPECT_EQ(w.folders[0].relative_path, "");
  EXPECT_TRUE(w.folders[0].has_frn);
  auto a = std::find_if(w.files.begin(), w.files.end(),
                        [](const ScanEntry& e) { return e.relative_path == "a.wav"; });
  EXPECT_EQ(a->size_bytes, 4u);
  EXPECT_EQ(a->file_name(), "a.wav");
  EXPECT_EQ(a->extension(), "wav");
  EXPECT_GT(a->modified_at, 0);
}

// A listing of a large library is allocated once at its final size: growing it
// by doubling held the old and the new array at once, the scan's peak memory.
TEST(FolderWalk, ListingIsAllocatedAtItsFinalSize) {
  TempDir dir;
  // 61 files in all. An array grown by doubling would pass from 32 to 64, so a capacity of exactly
  // 61 shows that it was allocated once the total was known.
  const int per_folder[] = {5, 7, 9, 40};
  int total = 0;
  for (int f = 0; f < 4; ++f) {
    for (int i = 0; i < per_folder[f]; ++i, ++total)
      write_text(dir / "lib" / ("f" + std::to_string(f)) / ("t" + std::to_string(i) + ".wav"), "x");
  }
  FolderWalk w = walk_library_root(dir / "lib");
  ASSERT_TRUE(w.complete());
  EXPECT_EQ(w.files.size(), static_cast<std::size_t>(total));
  EXPECT_EQ(w.files.capacity(), w.files.size());
}

// The root is reached through a link and is walked. The two links inside it, one to a folder and
// one to a file, are neither followed nor listed, and neither makes the listing incomplete.
TEST(FolderWalk, IgnoresLinksBelowTheRootButFollowsTheRootLink) {
  TempDir dir;
  write_text(dir / "outside/o.wav", "o");
  write_text(dir / "real/in.wav", "i");
  fs::create_directory_symlink(dir / "outside", dir / "real/linked");
  fs::create_symlink(dir / "outside/o.wav", dir / "real/file-link.wav");
  fs::create_directory_symlink(dir / "real", dir / "root-link");
  FolderWalk w = walk_library_root(dir / "root-link");
  EXPECT_TRUE(w.complete());
  EXPECT_EQ(paths_of(w), std::vector<std::string>{"in.wav"});
  EXPECT_EQ(w.folders.size(), 1u);
}

// A root that cannot be read gives no folder entry, not even its own, and sets `root_unreadable`
// besides the error count.
TEST(FolderWalk, MissingRootIsOneErrorAtTheRoot) {
  TempDir dir;
  FolderWalk w = walk_library_root(dir / "nope");
  EXPECT_TRUE(w.root_unreadable);
  EXPECT_EQ(w.error_count, 1u);
  EXPECT_TRUE(w.files.empty());
  EXPECT_TRUE(w.folders.empty());
}

TEST(FolderWalk, UnreadableSubFolderMakesTheListingPartial) {
  TempDir dir;
  write_text(dir / "lib/a.wav", "a");
  write_text(dir / "lib/locked/b.wav", "b");
  write_text(dir / "lib/open/c.wav", "c");
  FaultyFs faulty;
  faulty.list_failures.insert((dir / "lib/locked").string());
  FolderWalk w = walk_library_root(dir / "lib", faulty);
  // b.wav exists but is not in the list. complete() being false is what tells such a gap from a
  // file that was deleted; the walk still goes on to the folders beside the locked one.
  EXPECT_FALSE(w.complete());
  EXPECT_FALSE(w.root_unreadable);
  EXPECT_EQ(w.error_count, 1u);
  EXPECT_EQ(paths_of(w), (std::vector<std::string>{"a.wav", "open/c.wav"}));
}

// The folder lists a.wav, but its stat fails. The file counts as an error and is not passed over
// in silence.
TEST(FolderWalk, FileVanishingBeforeItsStatIsAnError) {
  TempDir dir;
  write_text(dir / "lib/a.wav", "a");
  FaultyFs faulty;
  faulty.stat_failures.insert((dir / "lib/a.wav").string());
  FolderWalk w = walk_library_root(dir / "lib", faulty);
  EXPECT_EQ(w.error_count, 1u);
  EXPECT_TRUE(w.files.empty());
}

TEST(FolderWalk, DoesNotCrossIntoAnotherFileSystem) {
  TempDir dir;
  write_text(dir / "lib/a.wav", "a");
  write_text(dir / "lib/mnt/usb.wav", "u");
  FaultyFs faulty;
  faulty.other_device.insert((dir / "lib/mnt").string());
  FolderWalk w = walk_library_root(dir / "lib", faulty);
  // A mount is left out on purpose, so the listing still counts as complete and only
  // `foreign_mounts` tells that something was not entered.
  EXPECT_TRUE(w.complete());
  EXPECT_EQ(paths_of(w), std::vector<std::string>{"a.wav"});
  EXPECT_EQ(w.foreign_mounts, 1u);
}

TEST(FolderWalk, CountsAndReportsNamesThatAreNotUtf8) {
  TempDir dir;
  write_text(dir / "lib/ok.wav", "a");
  write_text(dir / "lib/bad\xff.wav", "b");
  // The space after \xfe matters: a hex escape takes in every hex digit that follows, and the d of
  // "dir" is one.
  write_text(dir / "lib/bad\xfe dir/inner.wav", "c");
  write_text(dir / "lib/other\xff.txt", "not audio: not counted");
  FolderWalk w = walk_library_root(dir / "lib");
  EXPECT_TRUE(w.complete());
  EXPECT_EQ(paths_of(w), std::vector<std::string>{"ok.wav"});
  // One for the audio file with the bad name and one for the good name below a bad folder.
  EXPECT_EQ(w.invalid_name_count, 2u);
  ASSERT_EQ(w.invalid_names.size(), 2u);
  // The three bytes are U+FFFD, the replacement character, which makes the reported names valid
  // UTF-8.
  for (const auto& n : w.invalid_names) EXPECT_NE(n.find("\xEF\xBF\xBD"), std::string::npos);
}

// Below a folder whose name is not UTF-8 nothing can be catalogued: each
// audio file there is counted and named, and a part of it that cannot be read
// does not make the listing incomplete.
TEST(FolderWalk, CountsEveryAudioFileBelowAFolderWhoseNameIsNotUtf8) {
  TempDir dir;
  write_text(dir / "lib/ok.wav", "a");
  write_text(dir / "lib/old\xff/one.wav", "b");
  write_text(dir / "lib/old\xff/two.flac", "c");
  write_text(dir / "lib/old\xff/notes.txt", "not audio");
  write_text(dir / "lib/old\xff/deeper/three.wav", "d");
  write_text(dir / "lib/old\xff/locked/four.wav", "e");
  FaultyFs faulty;
  faulty.list_failures.insert((dir / "lib/old\xff/locked").string());
  FolderWalk w = walk_library_root(dir / "lib", faulty);
  EXPECT_TRUE(w.complete());
  EXPECT_EQ(paths_of(w), std::vector<std::string>{"ok.wav"});
  // one.wav, two.flac and deeper/three.wav. The text file is not audio, and four.wav cannot be
  // seen because its folder does not list.
  EXPECT_EQ(w.invalid_name_count, 3u);
  std::vector<std::string> names = w.invalid_names;
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"old\xEF\xBF\xBD/deeper/three.wav", "old\xEF\xBF\xBD/one.wav",
                                             "old\xEF\xBF\xBD/two.flac"}));
  // The folder must not turn up in the list under its replaced spelling either.
  for (const auto& f : w.folders) EXPECT_EQ(f.relative_path.find("old"), std::string::npos) << f.relative_path;
}

TEST(FolderWalk, TimesBefore1970BecomeZero) {
  TempDir dir;
  write_text(dir / "lib/old.wav", "a");
  // The second element is the modification time; -100000 seconds is a little over a day before
  // 1970.
  struct timespec times[2] = {{-100000, 0}, {-100000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "lib/old.wav").c_str(), times, 0), 0);
  FolderWalk w = walk_library_root(dir / "lib");
  ASSERT_EQ(w.files.size(), 1u);
  EXPECT_EQ(w.files[0].modified_at, 0);
}

TEST(ReadScanEntry, SkipsEntersOrFails) {
  TempDir dir;
  write_text(dir / "lib/x/a.WAV", "abc");
  write_text(dir / "lib/x/n.txt", "abc");
  // The root is given with a trailing slash here, which must not change the relative path. The
  // path keeps the case of the name, while the extension is lowered to "wav".
  auto ok = read_scan_entry(dir / "lib/", dir / "lib/x/a.WAV");
  ASSERT_EQ(ok.kind, ReadEntryResult::Kind::Entry);
  EXPECT_EQ(ok.entry.relative_path, "x/a.WAV");
  EXPECT_EQ(ok.entry.extension(), "wav");
  // A file that is not audio is a Skip, not a Failure: nothing went wrong in reading it.
  EXPECT_EQ(read_scan_entry(dir / "lib", dir / "lib/x/n.txt").kind, ReadEntryResult::Kind::Skip);
  EXPECT_EQ(read_scan_entry(dir / "lib", dir / "elsewhere/a.wav").kind,
            ReadEntryResult::Kind::Failure);
  EXPECT_EQ(read_scan_entry(dir / "lib", dir / "lib/x/gone.wav").kind,
            ReadEntryResult::Kind::Failure);
}

// Only a whole path component ".." leads out of the root. "..take.wav" and "..sfx" merely begin
// with the same two characters, so a test on the leading text would refuse them.
TEST(ReadScanEntry, NamesBeginningWithTwoDotsAreInsideTheRoot) {
  TempDir dir;
  struct Case {
    const char* path;
    ReadEntryResult::Kind kind;
  };
  for (const Case& c : {Case{"lib/..take.wav", ReadEntryResult::Kind::Entry},
                        Case{"lib/..sfx/a.wav", ReadEntryResult::Kind::Entry},
                        Case{"lib/x/...wav", ReadEntryResult::Kind::Entry},
                        Case{"lib/../a.wav", ReadEntryResult::Kind::Failure},
                        Case{"lib/x/../../b.wav", ReadEntryResult::Kind::Failure}}) {
    SCOPED_TRACE(c.path);
    std::filesystem::create_directories((dir / c.path).parent_path());
    // Every file is really written, the two outside the root as well, so their Failure comes from
    // where they lie and not from a missing file.
    write_text(dir / c.path, "abc");
    EXPECT_EQ(read_scan_entry(dir / "lib", dir / c.path).kind, c.kind);
  }
  // The dirty-folder listing of such a folder is complete, not escalated.
  auto listing = enumerate_dirty_dirs(dir / "lib", {"..sfx", ""}, nullptr);
  EXPECT_FALSE(listing.incomplete);
  std::set<std::string> paths;
  for (const auto& e : listing.entries) paths.insert(e.relative_path);
  // "x/...wav" was written too but is absent, because "x" is not among the folders asked for.
  EXPECT_EQ(paths, (std::set<std::string>{"..sfx/a.wav", "..take.wav"}));
}

TEST(EnumerateDirtyDirs, ReadsOnlyDirectEntriesAndStopsAtAFailedFolder) {
  TempDir dir;
  write_text(dir / "lib/top.wav", "t");
  write_text(dir / "lib/sub/s.wav", "s");
  // The empty string names the root itself. "sub" is not entered from there, so s.wav appears only
  // once "sub" is asked for by name.
  auto root_only = enumerate_dirty_dirs(dir / "lib", {""}, nullptr);
  EXPECT_FALSE(root_only.incomplete);
  ASSERT_EQ(root_only.entries.size(), 1u);
  EXPECT_EQ(root_only.entries[0].relative_path, "top.wav");

  auto both = enumerate_dirty_dirs(dir / "lib", {"", "sub"}, nullptr);
  EXPECT_EQ(both.entries.size(), 2u);

  // A folder that no longer exists makes the listing incomplete; it does not pass for an empty
  // one.
  auto gone = enumerate_dirty_dirs(dir / "lib", {"deleted"}, nullptr);
  EXPECT_TRUE(gone.incomplete);

  FaultyFs faulty;
  faulty.stat_failures.insert((dir / "lib/sub/s.wav").string());
  auto unreadable = enumerate_dirty_dirs(dir / "lib", {"sub"}, nullptr, faulty);
  EXPECT_TRUE(unreadable.incomplete);
  EXPECT_EQ(unreadable.error_count, 1u);

  // The callback says yes from its first call, and the stop is reported through its own flag.
  auto cancelled = enumerate_dirty_dirs(dir / "lib", {"", "sub"}, [] { return true; });
  EXPECT_TRUE(cancelled.cancelled);
}


// An entry listed without its type is asked for it; when that fails the
// folder's listing is incomplete, whatever the entry's name.
TEST(EnumerateDirtyDirs, AnEntryWhoseTypeCannotBeReadMakesTheListingIncomplete) {
  struct Case {
    const char* name;
    const char* file;
    bool stat_fails;
    bool incomplete;
    std::size_t entries;
  };
  // With its type unread, "notes.txt" could be a folder that holds audio, so its name is no ground
  // for passing it over. That is why the last two cases expect the same result.
  const Case cases[] = {
      {"audio file, type read", "a.wav", false, false, 1},
      {"audio file, type unreadable", "a.wav", true, true, 0},
      {"other file, type unreadable", "notes.txt", true, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_text(dir / "lib" / c.file, "x");
    FaultyFs faulty;
    faulty.untyped.insert((dir / "lib" / c.file).string());
    if (c.stat_fails) faulty.stat_failures.insert((dir / "lib" / c.file).string());
    // Has to exist before the call below, whose log lines it counts.
    orvane::testing::LogCapture log;
    auto listing = enumerate_dirty_dirs(dir / "lib", {""}, nullptr, faulty);
    EXPECT_EQ(listing.incomplete, c.incomplete);
    EXPECT_EQ(listing.entries.size(), c.entries);
    EXPECT_EQ(listing.error_count, c.stat_fails ? 1u : 0u);
    EXPECT_EQ(log.count("dirty ディレクトリ内のエントリ列挙エラー"), c.stat_fails ? 1u : 0u) << log.text();
    // The failure is logged once, as a listing error, and not a second time as a failed metadata
    // read.
    EXPECT_EQ(log.count("metadata 取得に失敗"), 0u) << log.text();
  }
}

}  // namespace
}  // namespace orvane::infra::scan
