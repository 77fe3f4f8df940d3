/*
 * Checks the start-up clean-ups against real temporary folders: moving unregistered library
 * folders aside, removing plan sandboxes of ended processes and emptying the import staging
 * folder. Each clean-up returns a count, which is compared together with what is left on disk. The
 * current time, the test for a running process and the folder listing can be passed in, so ages,
 * process ids and read errors are under the tests' control. The plain folder listing is tested at
 * the end.
 */
#include "startup/data_cleanups.h"

#include <gtest/gtest.h>

#include "fake_services.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"

namespace orvane::startup {
namespace {
using orvane::testing::TempDir;
using orvane::testing::write_text;
using testing::FakeCatalogue;

// Both names have the form of a library id, so only the catalogue's list tells the two folders
// apart.
constexpr const char* kKnown = "11111111-1111-4111-8111-111111111111";
constexpr const char* kOrphan = "22222222-2222-4222-8222-222222222222";

// Besides the two library folders it lays out a staging folder and a plain file, which the orphan
// clean-up has to leave in place.
void make_libs(const fs::path& db) {
  write_text(db / "libs" / kKnown / "meta.db", "known");
  write_text(db / "libs" / kOrphan / "meta.db", "orphan");
  write_text(db / "libs" / ".import-staging" / "x" / "f", "staging");
  write_text(db / "libs" / "plain-file", "file");
}

TEST(OrphanLibraryFolders, NeverSweptWhenTheCatalogueIsNewOrEmpty) {
  // A core.db recreated empty would otherwise take every library folder with it.
  struct Case {
    const char* name;
    bool fresh;
    bool with_library;
    bool count_fails;
  };
  // In the first and third case the catalogue does list the known library, so the orphan could be
  // told apart; only the fresh flag or the failed count holds the clean-up back.
  const Case cases[] = {
      {"catalogue created by this open", true, true, false},
      {"catalogue lists no library", false, false, false},
      {"library count unreadable", false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    fs::path db = tmp / "db_v5";
    make_libs(db);
    FakeCatalogue catalogue;
    catalogue.fresh = c.fresh;
    catalogue.count_fails = c.count_fails;
    if (c.with_library) catalogue.uuids.insert(kKnown);
    EXPECT_EQ(move_aside_orphan_library_folders(db, catalogue), 0u);
    EXPECT_TRUE(fs::exists(db / "libs" / kOrphan / "meta.db"));
    EXPECT_TRUE(fs::exists(db / "libs" / kKnown / "meta.db"));
  }
}

TEST(OrphanLibraryFolders, UnknownFoldersAreMovedAsideNotDeleted) {
  TempDir tmp;
  fs::path db = tmp / "db_v5";
  make_libs(db);
  write_text(tmp / "elsewhere" / "keep", "keep");
  // The link has an id as its name and is not in the catalogue, so being a link is the one thing
  // that keeps it from being moved.
  fs::create_directory_symlink(tmp / "elsewhere", db / "libs" / "33333333-3333-4333-8333-333333333333");
  FakeCatalogue catalogue;
  catalogue.uuids = {kKnown};
  // One out of five entries: the known library, the staging folder, the plain file and the link do
  // not count.
  EXPECT_EQ(move_aside_orphan_library_folders(db, catalogue), 1u);
  EXPECT_TRUE(fs::exists(db / "libs" / kKnown / "meta.db"));
  EXPECT_FALSE(fs::exists(db / "libs" / kOrphan));
  EXPECT_EQ(orvane::testing::read_text(db / kOrphanedLibs / kOrphan / "meta.db"), "orphan");
  EXPECT_TRUE(fs::exists(db / "libs" / ".import-staging" / "x" / "f"));
  EXPECT_TRUE(fs::exists(db / "libs" / "plain-file"));
  EXPECT_TRUE(fs::is_symlink(db / "libs" / "33333333-3333-4333-8333-333333333333"))
      << "a link is not a library folder";
  EXPECT_TRUE(fs::exists(tmp / "elsewhere" / "keep"));
}

TEST(PlanSandboxes, OnlyCopiesOfEndedProcessesAreRemoved) {
  TempDir tmp;
  // The first two names are removed and the loop below expects the others to stay. Those without a
  // comment hold no usable process id: letters, nothing, an empty field, a number beyond a 32-bit
  // id, or another prefix.
  const char* names[] = {"plan-sandbox-4242-1700000000000000000-1",  // ended: removed
                         "plan-sandbox-+4243-1-1",                   // ended, "+" allowed: removed
                         "plan-sandbox-777-1-1",                     // still running: kept
                         "plan-sandbox-100-1-1",                     // this process: kept
                         "plan-sandbox-abc-1",  "plan-sandbox-", "plan-sandbox--1",
                         "plan-sandbox-99999999999-1", "other-4242"};
  for (const char* n : names) write_text(tmp / "tmp" / n / "core.db", "x");
  // Process 100 is reported as not running here, so its folder is kept only because 100 is passed
  // as the caller's own id.
  auto running = [](pid_t pid) { return pid == 777; };
  EXPECT_EQ(remove_stale_plan_sandboxes(tmp / "tmp", 100, running), 2u);
  EXPECT_FALSE(fs::exists(tmp / "tmp" / names[0]));
  EXPECT_FALSE(fs::exists(tmp / "tmp" / names[1]));
  for (std::size_t i = 2; i < std::size(names); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_TRUE(fs::exists(tmp / "tmp" / names[i]));
  }
  // A missing folder counts as nothing to remove.
  EXPECT_EQ(remove_stale_plan_sandboxes(tmp / "missing", 100, running), 0u);
}

TEST(ImportStaging, LeftoversAreRemovedWithoutFollowingLinks) {
  TempDir tmp;
  fs::path db = tmp / "db_v5";
  write_text(db / "libs" / ".import-staging" / "a" / "meta.db", "x");
  write_text(db / "libs" / ".import-staging" / "b" / "waveform.db", "x");
  write_text(tmp / "outside" / "keep", "keep");
  // The link sits inside a leftover that is deleted recursively, so the deletion must remove the
  // link and not go into its target.
  fs::create_directory_symlink(tmp / "outside", db / "libs" / ".import-staging" / "a" / "link");
  // Counts the entries directly under the staging folder, "a" and "b", not the files in them. The
  // staging folder itself stays, emptied.
  EXPECT_EQ(clear_import_staging(db), 2u);
  EXPECT_TRUE(fs::is_empty(db / "libs" / ".import-staging"));
  EXPECT_TRUE(fs::exists(tmp / "outside" / "keep"));
  EXPECT_EQ(clear_import_staging(tmp / "none"), 0u);
}

// The real listing with one entry the system failed to return before the others.
FolderLister lister_with_an_unreadable_entry() {
  return [](const fs::path& folder) -> Result<platform::FolderListing, std::string> {
    auto listed = platform::list_folder(folder);
    // The readable entries are left untouched, so a clean-up that gives up on the first error
    // shows up as a count that is too low. A listing that fails altogether is passed on as it is.
    if (listed) listed->unreadable.insert(listed->unreadable.begin(), "entry: Input/output error");
    return listed;
  };
}

TEST(OrphanLibraryFolders, WhatStayedAsideForTheKeepTimeIsDeleted) {
  TempDir tmp;
  fs::path db = tmp / "db_v5";
  make_libs(db);
  // One fixed time is used for the dates and the calls, so that the boundary case is exactly the
  // keep time old.
  const auto now = fs::file_time_type::clock::now();
  struct Aside { const char* name; fs::file_time_type dated; bool stays; };
  // An age equal to the keep time is already enough for deletion, and one hour less is not. A date
  // in the future gives a negative age and stays.
  const Aside aside[] = {
      {"old", now - kAsideKeepTime - std::chrono::hours(1), false},
      {"exactly-the-keep-time", now - kAsideKeepTime, false},
      {"young", now - kAsideKeepTime + std::chrono::hours(1), true},
      {"dated-ahead", now + std::chrono::hours(1), true},
  };
  for (const auto& a : aside) {
    write_text(db / kOrphanedLibs / a.name / "meta.db", "x");
    // Set after the file is written, because creating an entry in a folder renews the folder's own
    // modification time.
    fs::last_write_time(db / kOrphanedLibs / a.name, a.dated);
  }
  // An orphan untouched for long is dated at its move, not deleted at the next start.
  fs::last_write_time(db / "libs" / kOrphan, now - 2 * kAsideKeepTime);
  FakeCatalogue catalogue;
  catalogue.uuids = {kKnown};
  orvane::testing::LogCapture log;
  // Counts only the orphan that was moved; the two old folders deleted in the same call are
  // reported in the log instead.
  EXPECT_EQ(move_aside_orphan_library_folders(db, catalogue, now), 1u);
  for (const auto& a : aside) {
    SCOPED_TRACE(a.name);
    EXPECT_EQ(fs::exists(db / kOrphanedLibs / a.name), a.stays);
  }
  EXPECT_EQ(log.count("孤児ライブラリ (core 未登録) を削除しました: libs/old"), 1u) << log.text();
  EXPECT_EQ(log.count("孤児ライブラリ (core 未登録) を 2 件削除しました"), 1u) << log.text();
  // A day later there is nothing left to move, and the folder moved above is still young because
  // its age counts from the move.
  EXPECT_EQ(move_aside_orphan_library_folders(db, catalogue, now + std::chrono::hours(24)), 0u);
  EXPECT_TRUE(fs::exists(db / kOrphanedLibs / kOrphan / "meta.db"));
  // Exactly the keep time after the move, so the moved folder now meets the same limit as
  // "exactly-the-keep-time" did.
  move_aside_orphan_library_folders(db, catalogue, now + kAsideKeepTime);
  EXPECT_FALSE(fs::exists(db / kOrphanedLibs / kOrphan));
}

// The clean-ups once stopped at the first entry the system could not return.
TEST(StartupCleanups, AnUnreadableEntryIsSkippedAndTheRestCleaned) {
  TempDir tmp;
  fs::path db = tmp / "db_v5";
  make_libs(db);
  // make_libs already leaves the staging folder "x", so with "y" the staging clean-up has two to
  // remove.
  write_text(db / "libs" / ".import-staging" / "y" / "f", "staging");
  write_text(tmp / "tmp" / "plan-sandbox-4242-1-1" / "core.db", "x");
  write_text(tmp / "tmp" / "plan-sandbox-4243-1-1" / "core.db", "x");
  const auto list = lister_with_an_unreadable_entry();
  FakeCatalogue catalogue;
  catalogue.uuids = {kKnown};
  EXPECT_EQ(move_aside_orphan_library_folders(db, catalogue, fs::file_time_type::clock::now(), list), 1u);
  EXPECT_EQ(clear_import_staging(db, list), 2u);
  // No process is reported as running and neither id is 100, so both sandboxes are stale.
  EXPECT_EQ(remove_stale_plan_sandboxes(tmp / "tmp", 100, [](pid_t) { return false; }, list), 2u);
}

TEST(FolderListing, ListsEveryEntryOnceWithoutDots) {
  TempDir tmp;
  write_text(tmp / "d" / "a", "x");
  // "c" lies one level down and must not be listed, as the listing does not descend.
  write_text(tmp / "d" / "b" / "c", "x");
  auto listed = platform::list_folder(tmp / "d");
  ASSERT_TRUE(listed) << listed.error();
  std::vector<std::string> names;
  for (const auto& e : listed->entries) names.push_back(e.filename().string());
  // The system returns folder entries in no fixed order, so they are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(listed->unreadable.empty());
  // A missing folder and a plain file are errors, not empty listings, so callers can tell them
  // from a folder with nothing in it.
  EXPECT_FALSE(platform::list_folder(tmp / "missing"));
  EXPECT_FALSE(platform::list_folder(tmp / "d" / "a"));
}

}  // namespace
}  // namespace orvane::startup
