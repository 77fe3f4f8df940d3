// resolve_paths on a temporary tree and catalogue.
#include <gtest/gtest.h>

#include <filesystem>

#include "domain_search_testing/db_fixture.h"
#include "domain_search/path_resolve.h"

namespace orvane::domain::search {
namespace {

namespace fs = std::filesystem;
using testing::CatalogueTest;
using Pairs = std::vector<std::pair<std::int32_t, std::int32_t>>;

const std::string kNfcCafe = "caf\xC3\xA9";
const std::string kNfdCafe = "cafe\xCC\x81";

class ResolvePaths : public CatalogueTest {
 protected:
  // Library 1 is rooted in a subfolder of the temporary tree, not at its top, so a test can place
  // files beside the root that belong to no library. Rain exists from the start, so it is a real
  // folder even before a test adds sounds to it.
  ResolvePaths() {
    root1 = tmp.path() / "sounds";
    fs::create_directories(root1 / "Rain");
    add_library(1, root1.string());
  }
  // A catalogue row and the file on disk.
  void file(int library_id, std::int64_t id, const fs::path& root, const std::string& rel) {
    // The row holds the path relative to the library root, while the file is written below the
    // root given here. Tests that need only one of the two call add_file or write_text directly.
    add_file(library_id, id, rel);
    orvane::testing::write_text(root / rel, "x");
  }
  ResolvedPaths resolve(const std::vector<std::string>& paths, std::uint32_t max = 100) {
    // Reports are cleared first, so `progress` describes the latest call only, even when a test
    // resolves several times.
    progress.clear();
    auto r = resolve_paths(*db, paths, max,
                           [this](std::uint32_t d, std::uint32_t t) { progress.push_back({d, t}); });
    EXPECT_TRUE(r) << r.error();
    // A gtest ASSERT cannot be used in a function that returns a value, so a failure is recorded
    // above and an empty result is returned. This keeps the error state from being dereferenced.
    return r ? *r : ResolvedPaths{};
  }
  std::string p(const std::string& rel) const { return (root1 / rel).string(); }

  fs::path root1;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> progress;
};

TEST_F(ResolvePaths, OutsideEverything) {
  // An empty request counts as outside although nothing was left unmatched, so `outside` alone
  // does not imply that a path failed.
  ResolvedPaths none = resolve({});
  EXPECT_TRUE(none.outside);
  EXPECT_EQ(none.unmatched, 0u);
  orvane::testing::write_text(tmp / "elsewhere.wav", "x");
  ResolvedPaths away = resolve({(tmp / "elsewhere.wav").string(), "/no/such/file.wav"});
  EXPECT_TRUE(away.outside);
  EXPECT_EQ(away.unmatched, 2u);
  // With no path under a library there is no work to measure, so the callback is not called at
  // all, not even with a closing report.
  EXPECT_TRUE(progress.empty());
}

TEST_F(ResolvePaths, NoLibraryAtAll) {
  // The file path still lies under the old root on disk, but without library rows there is no root
  // to match it against.
  core("DELETE FROM libraries");
  ResolvedPaths r = resolve({p("Rain/a.wav")});
  EXPECT_TRUE(r.outside);
  EXPECT_EQ(r.unmatched, 1u);
}

TEST_F(ResolvePaths, ExactMatchesAreCaseSensitiveAndKeepBackslashes) {
  file(1, 10, root1, "Rain/Kick.wav");
  file(1, 11, root1, "Rain/kick.wav");  // another file on a case-sensitive file system
  file(1, 12, root1, "Rain/a\\b.wav");
  ResolvedPaths r = resolve({p("Rain/kick.wav"), p("Rain/Kick.wav"), p("Rain/a\\b.wav"),
                             p("Rain/KICK.wav")});
  // Matches come in the order of the request, not by id: kick.wav is asked for first, so 11 stands
  // before 10.
  EXPECT_EQ(r.matched, (Pairs{{1, 11}, {1, 10}, {1, 12}}));
  EXPECT_EQ(r.unmatched, 1u);  // no case-blind fall-back to a different file
  EXPECT_FALSE(r.outside);
  // One record before the exact phase, one per library group, one at the end.
  EXPECT_EQ(progress, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 4}, {4, 4}, {4, 4}}));
}

TEST_F(ResolvePaths, DecomposedNamesFindTheComposedRow) {
  file(1, 20, root1, "Rain/" + kNfcCafe + ".wav");
  ResolvedPaths r = resolve({p("Rain/" + kNfdCafe + ".wav")});
  EXPECT_EQ(r.matched, (Pairs{{1, 20}}));
  EXPECT_EQ(progress.size(), 3u);  // the NFC phase sends nothing of its own
}

TEST_F(ResolvePaths, FoldersExpandLiterallyAndInPathOrder) {
  file(1, 30, root1, "a%_!b/2.wav");
  file(1, 31, root1, "a%_!b/1.wav");
  file(1, 32, root1, "aXYZb/3.wav");  // would match a LIKE pattern built from the name
  file(1, 33, root1, "Rain/r.wav");
  ResolvedPaths folder = resolve({p("a%_!b")});
  // Rows below a folder are sorted by path: 1.wav was added second with id 31, yet it comes before
  // 2.wav with id 30.
  EXPECT_EQ(folder.matched, (Pairs{{1, 31}, {1, 30}}));
  // The root with a trailing slash covers all four rows, and the limit of 3 cuts the last in byte
  // order. '%' (0x25) sorts before 'X' (0x58), so "aXYZb/3.wav" is the one left out and counted as
  // skipped.
  ResolvedPaths whole = resolve({root1.string() + "/"}, 3);
  EXPECT_EQ(whole.matched, (Pairs{{1, 33}, {1, 31}, {1, 30}}));  // byte order: R < a
  EXPECT_TRUE(whole.truncated);
  EXPECT_EQ(whole.skipped_by_limit, 1u);
}

TEST_F(ResolvePaths, DuplicatesAndLimits) {
  file(1, 40, root1, "Rain/a.wav");
  file(1, 41, root1, "Rain/b.wav");
  // The folder yields a.wav again besides b.wav, and the third path repeats it once more. Repeats
  // are dropped silently: they neither appear twice nor count as skipped by the limit.
  ResolvedPaths twice = resolve({p("Rain/a.wav"), p("Rain"), p("Rain/a.wav")});
  EXPECT_EQ(twice.matched, (Pairs{{1, 40}, {1, 41}}));
  EXPECT_EQ(twice.skipped_by_limit, 0u);

  // With limit 0 the first file is found but has no room, which gives the single skip. The folder
  // then ends the walk, so the missing third path is not looked at and cannot raise `unmatched`.
  ResolvedPaths zero = resolve({p("Rain/a.wav"), p("Rain"), p("Rain/missing.wav")}, 0);
  EXPECT_TRUE(zero.matched.empty());
  EXPECT_TRUE(zero.truncated);
  EXPECT_EQ(zero.skipped_by_limit, 1u);
  EXPECT_EQ(zero.unmatched, 0u);  // the walk stopped at the folder

  // Here a.wav fills the only place, and the folder after it has no room to expand. The result is
  // truncated, and again the third path is not judged.
  ResolvedPaths full = resolve({p("Rain/a.wav"), p("Rain"), p("Rain/nope.wav")}, 1);
  EXPECT_EQ(full.matched, (Pairs{{1, 40}}));
  EXPECT_TRUE(full.truncated);
  EXPECT_EQ(full.unmatched, 0u);
}

TEST_F(ResolvePaths, FileMissingFromTheCatalogueIsUnmatched) {
  file(1, 50, root1, "Rain/a.wav");
  // The file is written without a catalogue row. Being on disk below a library root is not enough
  // for a match.
  orvane::testing::write_text(root1 / "Rain/new.wav", "x");
  ResolvedPaths r = resolve({p("Rain/new.wav")});
  EXPECT_TRUE(r.matched.empty());
  EXPECT_EQ(r.unmatched, 1u);
}

TEST_F(ResolvePaths, NestedLibrariesLowerIdWins) {
  fs::path inner = root1 / "Rain";
  // The same file is now reachable as "Rain/x.wav" in library 1 and as "x.wav" in library 2. Both
  // rows exist, and exactly one pair may come back, so the longer, more specific root does not
  // win.
  add_library(2, inner.string());
  file(1, 60, root1, "Rain/x.wav");
  add_file(2, 61, "x.wav");
  ResolvedPaths r = resolve({p("Rain/x.wav")});
  EXPECT_EQ(r.matched, (Pairs{{1, 60}}));
}

TEST_F(ResolvePaths, LinkedFolderResolvesThroughItsTarget) {
  file(1, 70, root1, "Rain/a.wav");
  // The link lies outside root1, so its path shares no library prefix as written. Only after the
  // link is followed to Rain does the path fall under library 1, which is also why `outside` must
  // be false.
  fs::create_directory_symlink(root1 / "Rain", tmp / "shortcut");
  ResolvedPaths r = resolve({(tmp / "shortcut" / "a.wav").string()});
  EXPECT_EQ(r.matched, (Pairs{{1, 70}}));
  EXPECT_FALSE(r.outside);
}

TEST_F(ResolvePaths, ReplyKeysInOrder) {
  ResolvedPaths r;
  // The text is compared as a whole, so key order is part of the expectation. That needs the
  // insertion-ordered JSON object, since one with sorted keys would give a different string.
  r.matched = {{1, 2}};
  OrderedJson out = OrderedJson::object();
  write_resolved_paths(out, r);
  EXPECT_EQ(out.dump(),
            R"({"matched":[{"libraryId":1,"fileId":2}],"unmatched":0,"skippedByLimit":0,)"
            R"("truncated":false,"outside":false,"cancelled":false})");
}

}  // namespace
}  // namespace orvane::domain::search
