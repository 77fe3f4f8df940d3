// The watcher's synchronisation and catalogue on a real database: a batch that
// would empty most of the library is held, never counted as a failure, and a
// vanished root leaves watching on so the library resumes when it is back.
#include "watch/db_adapters.h"

#include <gtest/gtest.h>

#include "catalogue_holder.h"
#include "database/db.h"
#include "database/held_database.h"
#include "database/libraries.h"
#include "scan/folder_walk.h"
#include "scan/library_sync.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"
#include "test_support/wav_bytes.h"

namespace orvane::infra::watch {
namespace {

using database::Connection;
using database::DbError;
namespace dbw = database::db;

std::string wav_bytes(std::uint32_t frames) { return orvane::testing::wav_bytes(frames, 44100); }

struct DbAdapters : ::testing::Test {
  orvane::testing::TempDir tmp;
  std::filesystem::path root = tmp / "sfx";
  std::string uuid = "000000000000000000000000000000c1";
  std::optional<database::Db> db;
  FairGate gate;
  std::shared_ptr<scan::ScanCoordinator> coordinator = scan::ScanCoordinator::create();

  DbAdapters() {
    for (int i = 0; i < 20; ++i) {
      orvane::testing::write_text(root / ("d" + std::to_string(i)) / "s.wav", wav_bytes(10));
    }
    auto opened = database::open_databases(tmp / "data", false);
    if (!opened) throw std::runtime_error(opened.error().display());
    db.emplace(std::move(*opened));
    dbw::with_core_mut(*db, [&](Connection& c) {
      auto r = c.execute_batch("INSERT INTO libraries (id, uuid, display_name, root_path, "
                               "created_at, watch_enabled) VALUES (1, '" + uuid + "', 'Foley', '" +
                               root.string() + "', 0, 1)");
      if (!r) throw std::runtime_error(r.error().display());
    });
    auto made = dbw::with_library_mut(*db, uuid, [](Connection&) -> Result<void, DbError> { return {}; });
    if (!made) throw std::runtime_error(made.error().display());
  }
  std::int64_t row_count() {
    auto r = dbw::with_library(*db, uuid, [](Connection& c) -> Result<std::int64_t, DbError> {
      auto st = c.prepare("SELECT COUNT(*) FROM lib.files");
      if (!st) return unexpected(DbError(st.error()));
      (void)st->step();
      return *st->get_i64(0);
    });
    return r ? *r : -1;
  }
};

TEST_F(DbAdapters, BatchesThatWouldEmptyTheLibraryAreHeld) {
  DbLibrarySyncer syncer(*db, gate, coordinator);
  ASSERT_TRUE(syncer.sync_full(1, RemovalMode::Guarded, false));
  ASSERT_EQ(row_count(), 20);
  std::set<std::string> dirs;
  for (int i = 0; i < 19; ++i) {
    dirs.insert("d" + std::to_string(i));
    std::filesystem::remove(root / ("d" + std::to_string(i)) / "s.wav");
  }
  auto scoped = syncer.sync_dirs(1, dirs, false);
  ASSERT_FALSE(scoped);
  EXPECT_EQ(scoped.error().kind, SyncFailure::Kind::Held) << scoped.error().reason;
  auto full = syncer.sync_full(1, RemovalMode::Guarded, false);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().kind, SyncFailure::Kind::Held);
  // What the removal would take, for the window to say.
  EXPECT_EQ(scoped.error().removal, (RemovalShare{19, 20}));
  EXPECT_EQ(full.error().removal, (RemovalShare{19, 20}));
  EXPECT_EQ(row_count(), 20);

  // The root itself gone: held too, not a failure.
  std::filesystem::remove_all(root);
  auto gone = syncer.sync_full(1, RemovalMode::Guarded, false);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, SyncFailure::Kind::Held);
  EXPECT_EQ(gone.error().removal, std::nullopt) << "a folder that cannot be read is no removal";
}

// A deletion spread over batches is held once most of the library went
// within the hour, and the notice counts what is missing now, of what is
// registered now: the removals of the earlier batch have left already, and a
// confirmation takes out only the rest.
TEST_F(DbAdapters, AHeldRemovalCountsWhatIsMissingNowOfWhatIsRegisteredNow) {
  DbLibrarySyncer syncer(*db, gate, coordinator);
  ASSERT_TRUE(syncer.sync_full(1, RemovalMode::Guarded, false));
  auto remove = [&](int from, int to) {
    std::set<std::string> dirs;
    for (int i = from; i < to; ++i) {
      dirs.insert("d" + std::to_string(i));
      std::filesystem::remove(root / ("d" + std::to_string(i)) / "s.wav");
    }
    return dirs;
  };
  auto half = syncer.sync_dirs(1, remove(0, 10), false);
  ASSERT_TRUE(half) << half.error().reason;
  ASSERT_EQ(row_count(), 10);
  auto most = syncer.sync_dirs(1, remove(10, 19), false);
  ASSERT_FALSE(most);
  EXPECT_EQ(most.error().kind, SyncFailure::Kind::Held) << most.error().reason;
  EXPECT_EQ(most.error().removal, (RemovalShare{9, 10}));
  auto counted = syncer.sync_full(1, RemovalMode::Counted, false);
  ASSERT_TRUE(counted) << counted.error().reason;
  EXPECT_EQ(counted->removed, 9u) << "the dry run's count is the notice's";
  EXPECT_EQ(row_count(), 10);
}

// A file that is not audio is logged with the reader's reason by the
// comparison that met it, not again by each retry of it.
TEST_F(DbAdapters, ARetriedComparisonDoesNotLogItsRefusedFilesAgain) {
  orvane::testing::write_text(root / "d0" / "notes.wav", "not audio at all");
  DbLibrarySyncer syncer(*db, gate, coordinator);
  orvane::testing::LogCapture log;
  auto first = syncer.sync_full(1, RemovalMode::Guarded, false);
  ASSERT_TRUE(first) << first.error().reason;
  EXPECT_EQ(first->skipped, 1u);
  for (bool full : {true, false}) {
    auto again = full ? syncer.sync_full(1, RemovalMode::Guarded, true) : syncer.sync_dirs(1, {"d0"}, true);
    ASSERT_TRUE(again) << again.error().reason;
    EXPECT_EQ(again->skipped, 1u) << "still refused";
  }
  EXPECT_EQ(log.count("音声として読めないため登録しませんでした"), 1u) << log.text();
  EXPECT_EQ(log.count("無効なヘッダー"), 1u) << log.text();
}

TEST_F(DbAdapters, AMissingRootKeepsWatchingOn) {
  DbWatchCatalogue catalogue(*db);
  auto marked = catalogue.mark_root_missing(1, root.string());
  ASSERT_TRUE(marked);
  EXPECT_TRUE(*marked);
  auto enabled = catalogue.library_watch_enabled(1);
  ASSERT_TRUE(enabled);
  EXPECT_TRUE(*enabled);
  auto watched = catalogue.load_watched_libraries();
  ASSERT_TRUE(watched);
  ASSERT_EQ(watched->size(), 1u);
  EXPECT_EQ((*watched)[0].source_state, "missing");
}

}  // namespace
}  // namespace orvane::infra::watch

namespace orvane::infra::watch {
namespace {

// Another program holding the catalogue: the comparison stores nothing and
// names the held file, which the batch keeps pending rather than counting a
// failure of watching; once it lets go the same comparison stores it all.
TEST_F(DbAdapters, AHeldCatalogueIsNamedSoTheBatchKeepsItsChangesForLater) {
  using database::testing::CatalogueHolder;
  DbLibrarySyncer syncer(*db, gate, coordinator);
  {
    CatalogueHolder held(*db, uuid, CatalogueHolder::Then::KeepsIt);
    auto refused = syncer.sync_full(1, RemovalMode::Guarded, false);
    EXPECT_GE(held.asked(), 1) << "it did not wait for the other writer";
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, SyncFailure::Kind::Failed);
    EXPECT_EQ(database::held_database_in(refused.error().reason), database::HeldDatabase::Library)
        << refused.error().reason;
  }
  EXPECT_EQ(row_count(), 0) << "nothing was stored";
  auto synced = syncer.sync_full(1, RemovalMode::Guarded, false);
  ASSERT_TRUE(synced) << synced.error().reason;
  EXPECT_EQ(row_count(), 20);
}

}  // namespace
}  // namespace orvane::infra::watch
