// The guard against emptying a library by mistake: an unmounted disk, a root
// rebound to another folder, or a bulk deletion seen batch by batch.
#include <gtest/gtest.h>

#include "scan/file_system.h"
#include "scan/library_scan.h"
#include "scan_fixture.h"

namespace orvane::infra::scan {
namespace {

using testing::Connection;
using testing::DbError;
using testing::ScanFixture;
namespace dbw = database::db;

constexpr int kFiles = 20;

std::string folder_of(int i) { return "d" + std::to_string(i); }

struct GuardFixture : ScanFixture {
  GuardFixture() {
    for (int i = 0; i < kFiles; ++i) write(folder_of(i) + "/s" + std::to_string(i) + ".wav");
    auto first = scan();
    if (!first) throw std::runtime_error(first.error().message);
  }
  void remove_files(int from, int to) {
    for (int i = from; i < to; ++i) std::filesystem::remove_all(root / folder_of(i));
  }
  // A whole-library scan, or a watcher batch of the folders [from, to).
  Result<ScanSummary, LibrarySyncError> sync(bool scoped, int from, int to,
                                             std::int64_t scanned_at = 1000,
                                             bool confirm = false) {
    ScanOptions options;
    options.confirm_mass_removal = confirm;
    std::vector<ScanEntry> entries;
    if (scoped) {
      std::set<std::string> dirs;
      for (int i = from; i < to; ++i) dirs.insert(folder_of(i));
      options.scope = dirs;
      entries = enumerate_dirty_dirs(root, dirs, nullptr).entries;
    } else {
      entries = walk_library_root(root).files;
    }
    return scan_library(*db, library_id, uuid, root, entries, scanned_at, gate, options);
  }
};

struct ShareCase {
  const char* name;
  int gone;
  bool scoped;
  bool refused;
};

void PrintTo(const ShareCase& c, std::ostream* os) { *os << c.name; }

struct RemovalShare : GuardFixture, ::testing::WithParamInterface<ShareCase> {};

TEST_P(RemovalShare, IsJudgedAgainstEveryRowOfTheLibrary) {
  const ShareCase& c = GetParam();
  const auto before = rows();
  remove_files(0, c.gone);
  auto r = sync(c.scoped, 0, c.gone);
  if (c.refused) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, LibrarySyncErrorKind::MassRemoval);
    EXPECT_EQ(r.error().would_remove, static_cast<std::uint32_t>(c.gone));
    EXPECT_EQ(r.error().catalogue_rows, static_cast<std::uint32_t>(kFiles));
    EXPECT_NE(r.error().message.find("20 件のうち " + std::to_string(c.gone) + " 件"),
              std::string::npos)
        << r.error().message;
    EXPECT_EQ(rows(), before);
  } else {
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->removed, static_cast<std::uint32_t>(c.gone));
    r->gate.reset();
    EXPECT_EQ(rows().size(), static_cast<std::size_t>(kFiles - c.gone));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Guard, RemovalShare,
    ::testing::Values(ShareCase{"whole_18_of_20", 18, false, true},
                      ShareCase{"whole_17_of_20", 17, false, false},
                      ShareCase{"whole_all", 20, false, true},
                      ShareCase{"folders_18_of_20", 18, true, true},
                      ShareCase{"folders_17_of_20", 17, true, false},
                      ShareCase{"folders_all", 20, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GuardFixture, RemovalsOfTheRecentPastCountWithTheNextBatch) {
  remove_files(0, 17);
  auto first = sync(true, 0, 17, 1000);
  ASSERT_TRUE(first) << first.error().message;
  first->gate.reset();

  // One more folder a minute later: 18 of the 20 rows gone in one change.
  remove_files(17, 18);
  auto second = sync(true, 17, 18, 1060);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, LibrarySyncErrorKind::MassRemoval);
  EXPECT_EQ(second.error().would_remove, 18u);
  EXPECT_EQ(second.error().catalogue_rows, 20u);
  EXPECT_EQ(rows().size(), 3u);
  // The whole-library batch is held just the same.
  EXPECT_FALSE(sync(false, 0, 0, 1070));

  // A confirmation lets it through.
  auto confirmed = sync(true, 17, 18, 1080, true);
  ASSERT_TRUE(confirmed) << confirmed.error().message;
  confirmed->gate.reset();
  EXPECT_EQ(rows().size(), 2u);
}

TEST_F(GuardFixture, RemovalsFarApartAreSeparateChanges) {
  remove_files(0, 17);
  auto first = sync(false, 0, 0, 1000);
  ASSERT_TRUE(first) << first.error().message;
  first->gate.reset();
  remove_files(17, 18);
  auto later = sync(false, 0, 0, 1000 + 2 * 3600);
  ASSERT_TRUE(later) << later.error().message;
  EXPECT_EQ(later->removed, 1u);
}

TEST_F(GuardFixture, NotesARootThatNowPointsAtAnotherFolder) {
  struct Case {
    const char* name;
    bool replaced;
  };
  for (const Case c : {Case{"files deleted in the same folder", false},
                       Case{"a new folder at the same path", true}}) {
    SCOPED_TRACE(c.name);
    const auto old_root = tmp / "old-root";
    if (c.replaced) {
      // The old folder stays, so the new one cannot get its inode back.
      std::filesystem::rename(root, old_root);
      std::filesystem::create_directories(root);
    } else {
      remove_files(0, kFiles);
    }
    auto r = sync(false, 0, 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, LibrarySyncErrorKind::MassRemoval);
    const bool noted = r.error().message.find("別のファイルシステム") != std::string::npos;
    EXPECT_EQ(noted, c.replaced) << r.error().message;
    if (c.replaced) {
      std::filesystem::remove_all(root);
      std::filesystem::rename(old_root, root);
    }
  }
}

// The user's word that the files are gone speaks for the library's own folder
// only: another folder at its path (the empty mount point of a disk that is
// not mounted) keeps every row, confirmed or counted. A new folder that holds
// some of the library's files by name and size (a copy put back, the disk in
// another port) is the library's: the rest goes, what it holds keeps its row.
// The window's rescan is that word too, for the same folders. Counting writes
// nothing.
struct ConfirmCase {
  const char* name;
  bool replaced;  // a new folder stands at the root's path
  bool plan_only;
  bool refused;
  int copied = 0;  // of the library's files, copied into the new folder as they were
  // The window's rescan, which speaks as the confirmation does for the
  // library's own folder, in place of the command line's confirmation.
  bool window_rescan = false;
};

void PrintTo(const ConfirmCase& c, std::ostream* os) { *os << c.name; }

struct Confirmation : GuardFixture, ::testing::WithParamInterface<ConfirmCase> {};

TEST_P(Confirmation, RemovesOnlyInTheLibrarysOwnFolder) {
  const ConfirmCase& c = GetParam();
  const auto before = rows();
  const auto old_root = tmp / "old-root";
  if (c.replaced) {
    // The old folder stays, so the new one cannot get its inode back.
    std::filesystem::rename(root, old_root);
    std::filesystem::create_directories(root);
    for (int i = 0; i < c.copied; ++i) {
      const std::string rel = folder_of(i) + "/s" + std::to_string(i) + ".wav";
      std::filesystem::create_directories(root / folder_of(i));
      std::filesystem::copy_file(old_root / rel, root / rel);
      std::filesystem::last_write_time(root / rel, std::filesystem::last_write_time(old_root / rel));
    }
  } else {
    remove_files(0, kFiles);
  }
  const int gone = kFiles - c.copied;
  ScanOptions options;
  options.confirm_mass_removal = !c.window_rescan;
  options.confirm_in_same_folder = c.window_rescan;
  options.plan_only = c.plan_only;
  auto r = scan_library(*db, library_id, uuid, root, walk_library_root(root).files, 1000, gate, options);
  if (c.refused) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, LibrarySyncErrorKind::MassRemoval);
    EXPECT_TRUE(r.error().foreign_root);
    EXPECT_EQ(r.error().would_remove, static_cast<std::uint32_t>(kFiles));
  } else {
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->removed, static_cast<std::uint32_t>(gone));
    r->gate.reset();
  }
  if (c.refused || c.plan_only) {
    EXPECT_EQ(rows(), before);
  } else {
    auto kept = before;
    std::erase_if(kept, [&](const auto& row) { return row.first.rfind("d0/", 0) != 0 || c.copied == 0; });
    EXPECT_EQ(rows(), kept) << "what the folder holds keeps its row, and so its rating and tags";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Guard, Confirmation,
    ::testing::Values(ConfirmCase{"own_folder", false, false, false},
                      ConfirmCase{"own_folder_counted", false, true, false},
                      ConfirmCase{"another_folder", true, false, true},
                      ConfirmCase{"another_folder_counted", true, true, true},
                      ConfirmCase{"a_copy_holding_one_file", true, false, false, 1},
                      ConfirmCase{"a_copy_holding_one_file_counted", true, true, false, 1},
                      ConfirmCase{"a_window_rescan_of_its_own_folder", false, false, false, 0, true},
                      ConfirmCase{"a_window_rescan_of_another_folder", true, false, true, 0, true},
                      ConfirmCase{"a_window_rescan_of_a_copy_holding_one_file", true, false, false, 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A copy put in the library's place (a new identity: a backup, a re-synced
// cloud folder, a copy restored by hand) that lacks some of its files, on
// every road a comparison takes: whatever the share, its removals wait for
// the user's word, while the same files deleted from the library's own folder
// leave as they always did.
enum class Road {
  WatcherBatch,        // the real-time updates' batch of a few folders
  WholeUnconfirmed,    // the start, a held retry, a resumed or periodic rescan
  ConfirmedDryRun,     // update library --confirm-removals --dry-run
  Confirmed,           // update library --confirm-removals --yes
  WindowRescan,        // the window's rescan, asked and answered
};

struct CopyCase {
  const char* name;
  Road road;
  bool copy;  // false: the same files deleted from the library's own folder
  bool held;
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

struct CopyInItsPlace : GuardFixture, ::testing::WithParamInterface<CopyCase> {};

constexpr int kLacking = 4;  // of the 20: far below the share that holds a mass removal

TEST_P(CopyInItsPlace, HoldsItsRemovalsUntilTheUserConfirmsThem) {
  const CopyCase& c = GetParam();
  const auto before = rows();
  const auto old_root = tmp / "old-root";
  if (c.copy) {
    // The old folder stays, so the new one cannot get its inode back.
    std::filesystem::rename(root, old_root);
    std::filesystem::create_directories(root);
    for (int i = kLacking; i < kFiles; ++i) {
      const std::string rel = folder_of(i) + "/s" + std::to_string(i) + ".wav";
      std::filesystem::create_directories(root / folder_of(i));
      std::filesystem::copy_file(old_root / rel, root / rel);
      std::filesystem::last_write_time(root / rel, std::filesystem::last_write_time(old_root / rel));
    }
  } else {
    remove_files(0, kLacking);
  }
  ScanOptions options;
  std::vector<ScanEntry> entries = walk_library_root(root).files;
  switch (c.road) {
    case Road::WatcherBatch:
      options.scope = std::set<std::string>{folder_of(0), folder_of(1), folder_of(2), folder_of(3)};
      entries = enumerate_dirty_dirs(root, *options.scope, nullptr).entries;
      break;
    case Road::WholeUnconfirmed: break;
    case Road::ConfirmedDryRun:
      options.plan_only = true;
      [[fallthrough]];
    case Road::Confirmed: options.confirm_mass_removal = true; break;
    case Road::WindowRescan: options.confirm_in_same_folder = true; break;
  }
  auto r = scan_library(*db, library_id, uuid, root, entries, 1000, gate, options);
  if (c.held) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, LibrarySyncErrorKind::MassRemoval);
    EXPECT_FALSE(r.error().foreign_root) << "the copy holds the library's files: a confirmation can go";
    EXPECT_EQ(r.error().would_remove, static_cast<std::uint32_t>(kLacking));
    EXPECT_EQ(r.error().catalogue_rows, static_cast<std::uint32_t>(kFiles));
    EXPECT_NE(r.error().message.find("20 件のうち 4 件"), std::string::npos) << r.error().message;
  } else {
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->removed, static_cast<std::uint32_t>(kLacking));
    r->gate.reset();
  }
  if (c.held || c.road == Road::ConfirmedDryRun) {
    EXPECT_EQ(rows(), before) << "every row, and so every rating, tag and collection place, stays";
    if (c.held) {
      // Nothing moved the library into the copy: the next look holds it again.
      EXPECT_FALSE(scan_library(*db, library_id, uuid, root, walk_library_root(root).files, 1010, gate, {}));
    }
  } else {
    auto kept = before;
    std::erase_if(kept, [&](const auto& row) {
      for (int i = 0; i < kLacking; ++i) {
        if (row.first.rfind(folder_of(i) + "/", 0) == 0) return true;
      }
      return false;
    });
    EXPECT_EQ(rows(), kept);
    if (c.copy && c.road != Road::WatcherBatch) {
      // Confirmed once, the copy is the library's folder: a later deletion there
      // goes as in any folder of the library's own.
      std::filesystem::remove_all(root / folder_of(kFiles - 1));
      auto later = scan_library(*db, library_id, uuid, root, walk_library_root(root).files, 1010, gate, {});
      ASSERT_TRUE(later) << later.error().message;
      EXPECT_EQ(later->removed, 1u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Guard, CopyInItsPlace,
    ::testing::Values(CopyCase{"a_copy_by_a_watcher_batch", Road::WatcherBatch, true, true},
                      CopyCase{"a_copy_by_an_unconfirmed_whole_comparison", Road::WholeUnconfirmed, true, true},
                      CopyCase{"a_copy_by_the_confirmations_dry_run", Road::ConfirmedDryRun, true, false},
                      CopyCase{"a_copy_by_the_confirmation", Road::Confirmed, true, false},
                      CopyCase{"a_copy_by_the_windows_rescan", Road::WindowRescan, true, false},
                      CopyCase{"its_own_folder_by_a_watcher_batch", Road::WatcherBatch, false, false},
                      CopyCase{"its_own_folder_by_an_unconfirmed_whole_comparison", Road::WholeUnconfirmed, false, false},
                      CopyCase{"its_own_folder_by_the_confirmation", Road::Confirmed, false, false},
                      CopyCase{"its_own_folder_by_the_windows_rescan", Road::WindowRescan, false, false}),
    [](const auto& info) { return std::string(info.param.name); });


// The library's folder deleted and made again at its path with all but a few
// of its files copied back (`rm -rf lib; mkdir lib; cp -a backup/. lib/`),
// which on many file systems gets the freed inode number back: the folder's
// mark tells it from the one scanned, and it is a copy until the user
// confirms, on every road. The inode given back is forced by storing the new
// folder's device and inode as the library's, its mark left as it was. A
// catalogue an earlier version scanned has no mark: its own folder is not
// taken for a copy, and the mark is stored.
struct RemadeCase {
  const char* name;
  Road road;
  bool remade;       // false: the files deleted from the folder scanned
  bool mark_stored;  // false: the catalogue an earlier version left
  bool held;
};

void PrintTo(const RemadeCase& c, std::ostream* os) { *os << c.name; }

struct RemadeInItsPlace : GuardFixture, ::testing::WithParamInterface<RemadeCase> {
  void meta(const std::string& sql) {
    auto done = dbw::with_library_mut(*db, uuid, [&](Connection& c) -> Result<void, DbError> {
      if (auto r = c.execute_batch(sql); !r) return unexpected(DbError(r.error()));
      return {};
    });
    if (!done) throw std::runtime_error(sql + ": " + done.error().display());
  }
  std::int64_t marks_stored() {
    return lib_i64("SELECT COUNT(*) FROM lib.scan_meta WHERE key IN ('root_born_ns', 'root_generation')");
  }
  // The folder deleted and made again, all but the first kLacking files copied
  // back from a backup with their times, and given the freed inode back.
  void remake() {
    auto scanned = real_file_system().identity(root);
    ASSERT_TRUE(scanned) << scanned.error();
    const auto backup = tmp / "backup";
    std::filesystem::copy(root, backup, std::filesystem::copy_options::recursive);
    std::filesystem::remove_all(root);
    std::filesystem::create_directory(root);
    for (int i = kLacking; i < kFiles; ++i) {
      const std::string rel = folder_of(i) + "/s" + std::to_string(i) + ".wav";
      std::filesystem::create_directories(root / folder_of(i));
      std::filesystem::copy_file(backup / rel, root / rel);
      std::filesystem::last_write_time(root / rel, std::filesystem::last_write_time(backup / rel));
    }
    auto remade = real_file_system().identity(root);
    ASSERT_TRUE(remade && remade->mark);
    ASSERT_NE(*remade->mark, *scanned->mark) << "the file system's marks are too coarse to tell them apart";
    meta("UPDATE lib.scan_meta SET value = " + std::to_string(static_cast<std::int64_t>(remade->dev)) +
         " WHERE key = 'root_dev'; UPDATE lib.scan_meta SET value = " +
         std::to_string(static_cast<std::int64_t>(remade->ino)) + " WHERE key = 'root_ino'");
  }
};

TEST_P(RemadeInItsPlace, IsACopyUntilTheUserConfirms) {
  const RemadeCase& c = GetParam();
  auto scanned = real_file_system().identity(root);
  ASSERT_TRUE(scanned) << scanned.error();
  if (!scanned->mark) GTEST_SKIP() << "this file system keeps no mark of its folders";
  ASSERT_EQ(marks_stored(), 1) << "the first scan stored the folder's mark";
  if (!c.mark_stored) meta("DELETE FROM lib.scan_meta WHERE key IN ('root_born_ns', 'root_generation')");
  if (c.remade) {
    remake();
    if (HasFatalFailure()) return;
  } else {
    remove_files(0, kLacking);
  }

  const auto before = rows();
  ScanOptions options;
  std::vector<ScanEntry> entries = walk_library_root(root).files;
  switch (c.road) {
    case Road::WatcherBatch:
      options.scope = std::set<std::string>{folder_of(0), folder_of(1), folder_of(2), folder_of(3)};
      entries = enumerate_dirty_dirs(root, *options.scope, nullptr).entries;
      break;
    case Road::WholeUnconfirmed: break;
    case Road::ConfirmedDryRun:
      options.plan_only = true;
      [[fallthrough]];
    case Road::Confirmed: options.confirm_mass_removal = true; break;
    case Road::WindowRescan: options.confirm_in_same_folder = true; break;
  }
  auto r = scan_library(*db, library_id, uuid, root, entries, 1000, gate, options);
  if (c.held) {
    ASSERT_FALSE(r) << "removed " << r->removed;
    EXPECT_EQ(r.error().kind, LibrarySyncErrorKind::MassRemoval);
    EXPECT_FALSE(r.error().foreign_root) << "made again on the same disk: a confirmation can go";
    EXPECT_EQ(r.error().leaving, static_cast<std::uint32_t>(kLacking));
    EXPECT_EQ(rows(), before) << "every row, and so every rating, tag and collection place, stays";
    // Nothing moved the library into the copy: the next look holds it again.
    EXPECT_FALSE(scan_library(*db, library_id, uuid, root, walk_library_root(root).files, 1010, gate, {}));
    return;
  }
  ASSERT_TRUE(r) << r.error().message;
  r->gate.reset();
  EXPECT_EQ(r->removed, static_cast<std::uint32_t>(kLacking));
  if (c.road == Road::ConfirmedDryRun) {
    EXPECT_EQ(rows(), before);
    return;
  }
  EXPECT_EQ(rows().size(), static_cast<std::size_t>(kFiles - kLacking));
  EXPECT_EQ(marks_stored(), 1);
  // The folder is the library's now: a deletion there goes by itself.
  std::filesystem::remove_all(root / folder_of(kFiles - 1));
  auto later = scan_library(*db, library_id, uuid, root, walk_library_root(root).files, 1010, gate, {});
  ASSERT_TRUE(later) << later.error().message;
  later->gate.reset();
  EXPECT_EQ(later->removed, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Guard, RemadeInItsPlace,
    ::testing::Values(RemadeCase{"remade_by_a_watcher_batch", Road::WatcherBatch, true, true, true},
                      RemadeCase{"remade_by_an_unconfirmed_whole_comparison", Road::WholeUnconfirmed, true, true, true},
                      RemadeCase{"remade_by_the_confirmations_dry_run", Road::ConfirmedDryRun, true, true, false},
                      RemadeCase{"remade_by_the_confirmation", Road::Confirmed, true, true, false},
                      RemadeCase{"remade_by_the_windows_rescan", Road::WindowRescan, true, true, false},
                      RemadeCase{"its_own_folder_scanned_by_an_earlier_version", Road::WholeUnconfirmed, false,
                                 false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::infra::scan
