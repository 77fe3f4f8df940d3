// The full synchronisation routine: generations opened by the scan and closed
// whatever happened, the content fingerprint, the watcher's mode 0.
#include "scan/library_sync.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "database/full_scan.h"
#include "database/journal_store.h"
#include "scan/library_scan.h"
#include "scan_fixture.h"

namespace orvane::infra::scan {
namespace {

using database::Connection;
using testing::ScanFixture;
namespace dbw = database::db;

// Reads the stored column straight from the row, so a test can compare it with what the sync
// returned. COALESCE turns a NULL into an empty string, which keeps the dereference of the text
// valid before any fingerprint is stored.
std::string fingerprint_column(database::Db& db) {
  return dbw::with_core(db, [](Connection& c) {
    auto st = c.prepare("SELECT COALESCE(content_fingerprint, '') FROM libraries WHERE id = 1");
    (void)st->step();
    return *st->get_text(0);
  });
}

TEST_F(ScanFixture, FullSyncGenerationsByModeAndCompletion) {
  struct Case { const char* name; std::uint8_t mode; bool completed; database::FullScanState want; };
  // The cases share one database and run in order, so each wanted state builds on the one before.
  // The scan cut short uses up number 2 and falls back to 1; the last case then gets 3, as a
  // number once given out is not used again.
  const Case cases[] = {
      {"watcher: no generation", 0, false, {0, 0, 0, false, false}},
      {"scan job completed", 1, true, {1, 1, 0, false, true}},
      {"scan job cut short: previous generation restored", 1, false, {1, 2, 1, false, true}},
      {"resume with nothing open starts a new one", 2, true, {3, 3, 1, false, true}},
  };
  write("a.wav");
  write("b/c.wav", 20);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FullSyncOptions options;
    options.full_scan_mode = c.mode;
    options.completed_full = c.completed;
    auto done = sync_library_full(*db, library_id, gate, options);
    ASSERT_TRUE(done) << done.error().message;
    auto state = database::load_full_scan_state(*db, uuid);
    ASSERT_TRUE(state);
    EXPECT_EQ(*state, c.want);
  }
}

TEST_F(ScanFixture, FullScanModeRestampsEveryFileAndStoresTheFingerprint) {
  write("a.wav");
  write("b/c.wav", 20);
  FullSyncOptions options;
  auto first = sync_library_full(*db, library_id, gate, options);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->analyzed, 2u);
  // Worked out from paths and whole file sizes, apart from the database: the 20 passed to write
  // makes a file of 84 bytes. The returned, stored and catalogue values must all equal it.
  EXPECT_EQ(first->fingerprint, content_fingerprint({{"a.wav", 64}, {"b/c.wav", 84}}));
  EXPECT_EQ(fingerprint_column(*db), first->fingerprint);
  auto catalogue = catalogue_fingerprint(*db, uuid);
  ASSERT_TRUE(catalogue);
  EXPECT_EQ(*catalogue, first->fingerprint);

  // Mode 0 leaves analysed files alone; a full-scan generation lists them again.
  auto again = sync_library_full(*db, library_id, gate, options);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->to_analyze, 0u);
  options.full_scan_mode = 1;
  options.completed_full = true;
  auto full = sync_library_full(*db, library_id, gate, options);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->to_analyze, 2u);
  EXPECT_EQ(full->analyzed, 2u);
}

TEST_F(ScanFixture, FailedSyncStillClosesTheGeneration) {
  write("a.wav");
  // Opened by hand because the sync below runs with default options and would open none itself.
  ASSERT_TRUE(database::begin_full_scan_generation(*db, uuid, false));
  FullSyncOptions options;
  // Answers true from the first time it is asked, so the sync ends in an error.
  options.cancelled = [] { return true; };
  auto done = sync_library_full(*db, library_id, gate, options);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind, LibrarySyncErrorKind::Cancelled);
  auto state = database::load_full_scan_state(*db, uuid);
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->active);
  // No earlier generation had completed, so closing this one goes back to 0.
  EXPECT_EQ(state->full_gen, 0);
}


// The change journal finds a folder by its identity: every complete walk
// leaves the table naming exactly the folders there are now.
TEST_F(ScanFixture, FullSyncStoresEachFolderByItsInode) {
  write("a.wav");
  write("b/c.wav", 20);
  write("b/d/e.wav", 20);
  // EXPECT rather than ASSERT, since a lambda that returns a value cannot hold ASSERT's bare
  // return. An empty rel names the root itself.
  auto inode = [&](const char* rel) {
    struct stat st {};
    EXPECT_EQ(::stat((root / rel).c_str(), &st), 0) << rel;
    return static_cast<std::int64_t>(st.st_ino);
  };
  ASSERT_TRUE(sync_library_full(*db, library_id, gate, {}));
  auto frns = database::load_dir_frns(*db, uuid);
  ASSERT_TRUE(frns);
  const std::map<std::int64_t, std::string> want{{inode(""), ""}, {inode("b"), "b"}, {inode("b/d"), "b/d"}};
  // Copied into a map so that the order of the loaded rows does not matter.
  const std::map<std::int64_t, std::string> got(frns->begin(), frns->end());
  EXPECT_EQ(got, want);
  auto missing = database::load_dir_frn_missing(*db, uuid);
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, 0);

  // Only b/d goes; b still holds c.wav, so the root and b remain.
  std::filesystem::remove_all(root / "b" / "d");
  ASSERT_TRUE(sync_library_full(*db, library_id, gate, {}));
  frns = database::load_dir_frns(*db, uuid);
  ASSERT_TRUE(frns);
  EXPECT_EQ(frns->size(), 2u) << "a folder that is gone leaves the table";
}

}  // namespace
}  // namespace orvane::infra::scan
