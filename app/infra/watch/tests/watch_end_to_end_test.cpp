// A real library folder, the real catalogue and real inotify: a file created
// while the watcher runs appears in the catalogue after its debounce.
#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <thread>

#include "database/db.h"
#include "database/libraries.h"
#include "test_support/freed_inode.h"
#include "test_support/patience.h"
#include "test_support/scratch_ext4.h"
#include "test_support/temp_dir.h"
#include "test_support/wav_bytes.h"
#include "watch/db_adapters.h"
#include "watch/library_watcher.h"

namespace orvane::infra::watch {
namespace {

using database::Connection;
using database::DbError;
namespace dbw = database::db;

std::string wav_bytes(std::uint32_t frames) { return orvane::testing::wav_bytes(frames, 44100); }

struct NoIndex final : IndexUpdater {
  Result<bool, std::string> save_library_incremental(std::uint32_t, const std::string&) override {
    return false;
  }
  Result<void, std::string> compose_and_swap() override { return {}; }
  Result<void, std::string> save_all_libraries() override { return {}; }
  Result<void, std::string> rebuild_and_swap() override { return {}; }
  Result<void, std::string> prune_audio_features(const std::string&) override { return {}; }
};

struct QuietEvents final : WatchEvents {
  void broadcast_data_changed(const std::vector<std::string>&) override {}
  Result<void, std::string> emit(const std::string&, const std::string&) override { return {}; }
  void refresh_pending_counts(std::uint32_t, const std::string&, const std::string&) override {}
  void mark_vanished_roots(const std::vector<std::pair<std::uint32_t, std::string>>&) override {}
};

// One library in a real catalogue, watched through real inotify by a watcher
// running on its own thread, with a short debounce.
class WatchEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    orvane::testing::write_text(root / "sub/first.wav", wav_bytes(100));
    auto opened = database::open_databases(tmp / "data", false);
    ASSERT_TRUE(opened) << opened.error().display();
    db.emplace(std::move(*opened));
    dbw::with_core_mut(*db, [&](Connection& c) {
      ASSERT_TRUE(c.execute_batch("INSERT INTO libraries (id, uuid, display_name, root_path, "
                                  "created_at, watch_enabled) VALUES (1, '" + uuid + "', 'Foley', '" +
                                  root.string() + "', 0, 1)"));
    });
    ASSERT_TRUE(dbw::with_library_mut(*db, uuid, [](Connection&) -> Result<void, DbError> { return {}; }));

    const std::map<std::string, std::string> env = {{"ORVANE_ALLOW_TEST_PROFILE_OVERRIDE", "1"},
                                                    {"ORVANE_WATCH_DEBOUNCE_MS", "50"},
                                                    {"ORVANE_WATCH_MAX_WAIT_MS", "500"}};
    settings = WatcherSettings::from_env([&](const char* name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    });
    ASSERT_EQ(settings.debounce_ms, 50u);
    catalogue.emplace(*db);
    syncer.emplace(*db, gate, coordinator);
    ctx.catalogue = &*catalogue;
    ctx.events = &events;
    ctx.syncer = &*syncer;
    ctx.index = &index;
    ctx.coordinator = coordinator;
    ctx.write_gate = &gate;
    ctx.held = held;
    watcher.emplace(ctx, settings, make_engine_registry(channel, journal, positions, settings.usn_poll_ms),
                    ever_started);
    const auto t0 = std::chrono::steady_clock::now();
    loop = std::thread([this, t0] {
      run_library_watcher(*watcher, *channel, [t0] {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - t0).count()) + 100000;
      });
    });
  }

  void TearDown() override {
    channel->close();
    if (loop.joinable()) loop.join();
  }

  bool has_row(const std::string& rel) {
    auto r = dbw::with_library(*db, uuid, [&](Connection& c) -> Result<bool, DbError> {
      auto st = c.prepare("SELECT COUNT(*) FROM lib.files WHERE relative_path = ?1 AND analyzed_at IS NOT NULL");
      if (!st) return unexpected(DbError(st.error()));
      (void)st->bind(1, std::string_view(rel));
      (void)st->step();
      return *st->get_i64(0) == 1;
    });
    return r && *r;
  }

  std::string source_state() {
    auto list = database::load_library_list(*db);
    return list && list->entries.size() == 1 ? list->entries[0].source_state : std::string("(unread)");
  }

  // Polls with a deadline; the watcher works on its own thread.
  template <typename F>
  static bool eventually(F probe, std::chrono::seconds within = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline) {
      if (probe()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  orvane::testing::TempDir tmp;
  std::filesystem::path root = tmp / "sfx";
  const std::string uuid = "000000000000000000000000000000b1";
  std::optional<database::Db> db;
  WatcherSettings settings;
  FairGate gate;
  std::shared_ptr<scan::ScanCoordinator> coordinator = scan::ScanCoordinator::create();
  std::optional<DbWatchCatalogue> catalogue;
  std::optional<DbLibrarySyncer> syncer;
  NoIndex index;
  QuietEvents events;
  std::shared_ptr<HeldLibraries> held = std::make_shared<HeldLibraries>();
  WatchContext ctx;
  std::shared_ptr<WatcherChannel> channel = std::make_shared<WatcherChannel>(kWatcherChannelCapacity);
  NoJournalSource journal;
  NoJournalStore positions;
  bool ever_started = false;
  std::optional<LibraryWatcher> watcher;
  std::thread loop;
};

TEST_F(WatchEndToEnd, NewFileReachesTheCatalogueAfterTheDebounce) {
  channel->send(StartReconcile{});
  EXPECT_TRUE(eventually([&] { return has_row("sub/first.wav"); }));  // the start-up full scan
  orvane::testing::write_text(root / "sub/second.wav", wav_bytes(200));
  EXPECT_TRUE(eventually([&] { return has_row("sub/second.wav"); }));  // inotify -> dirty folder -> batch
}

// The library folder is taken away (an unplugged disk) and put back: the
// catalogue says "missing" while it is gone and "attached" once it is back,
// and a file added meanwhile is found.
TEST_F(WatchEndToEnd, ARootThatComesBackIsAttachedAgain) {
  channel->send(StartReconcile{});
  ASSERT_TRUE(eventually([&] { return has_row("sub/first.wav"); }));
  const auto kept = tmp / "kept";
  std::filesystem::copy(root, kept, std::filesystem::copy_options::recursive);
  std::filesystem::remove_all(root);
  // Two target passes in a row must miss the root before it counts as gone.
  EXPECT_TRUE(eventually([&] {
    channel->send(RefreshTargets{});
    return source_state() == "missing";
  }));
  // Events and failures of the watch while the folder is gone must not
  // switch the library's watching off for good.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  // Back whole at once, as a disk is mounted: a folder seen half copied back
  // would look emptied and be held, which is what holding is for.
  const auto staged = tmp / "staged";
  std::filesystem::copy(kept, staged, std::filesystem::copy_options::recursive);
  std::filesystem::rename(staged, root);
  orvane::testing::write_text(root / "sub/third.wav", wav_bytes(300));
  EXPECT_TRUE(eventually([&] {
    channel->send(RefreshTargets{});
    return source_state() == "attached";
  })) << source_state();
  EXPECT_TRUE(eventually([&] { return has_row("sub/third.wav"); }));
}

// Every file of the library is deleted: the watcher holds the removal until
// the user confirms it, and then applies it at once.
TEST_F(WatchEndToEnd, AHeldRemovalIsAppliedOnlyOnceConfirmed) {
  channel->send(StartReconcile{});
  ASSERT_TRUE(eventually([&] { return has_row("sub/first.wav"); }));
  std::filesystem::remove(root / "sub/first.wav");
  ASSERT_TRUE(eventually([&] { return held->details().count(1) == 1; }));
  EXPECT_TRUE(has_row("sub/first.wav")) << "held: nothing removed";

  auto promise = std::make_shared<std::promise<RemovalConfirmation>>();
  auto answer = promise->get_future();
  ASSERT_TRUE(channel->send(ConfirmRemovals{1, false, promise}));
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  const RemovalConfirmation got = answer.get();
  EXPECT_EQ(got.kind, RemovalConfirmation::Kind::Applied) << got.reason;
  EXPECT_EQ(got.removed, 1u);
  EXPECT_FALSE(has_row("sub/first.wav"));
  EXPECT_TRUE(eventually([&] { return held->details().empty(); }));
  // Watching goes on: a new file is catalogued again.
  orvane::testing::write_text(root / "sub/fourth.wav", wav_bytes(400));
  EXPECT_TRUE(eventually([&] { return has_row("sub/fourth.wav"); }));
}

// The same with the folder already gone when the program starts.
TEST_F(WatchEndToEnd, ARootMissingAtStartIsAttachedWhenItComesBack) {
  const auto kept = tmp / "kept";
  std::filesystem::rename(root, kept);
  channel->send(StartReconcile{});
  EXPECT_TRUE(eventually([&] { return source_state() == "missing"; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  std::filesystem::rename(kept, root);
  EXPECT_TRUE(eventually([&] {
    channel->send(RefreshTargets{});
    return source_state() == "attached";
  })) << source_state();
  EXPECT_TRUE(eventually([&] { return has_row("sub/first.wav"); }));
}

namespace fs = std::filesystem;

// The files of `from` copied into `to` (made) with their times, but `lacking`,
// as `cp -a` leaves them.
void copy_with_times(const fs::path& from, const fs::path& to, const fs::path& lacking = {}) {
  fs::create_directories(to);
  for (const auto& e : fs::recursive_directory_iterator(from)) {
    const fs::path rel = fs::relative(e.path(), from);
    if (e.is_directory()) {
      fs::create_directories(to / rel);
    } else if (rel != lacking) {
      fs::create_directories((to / rel).parent_path());
      fs::copy_file(e.path(), to / rel);
      fs::last_write_time(to / rel, fs::last_write_time(e.path()));
    }
  }
}

using orvane::testing::inode_of;

// A library of a few sounds in three folders, compared once at the start. On
// an ext4 of its own where one can be mounted, so that a folder deleted and
// made again there gets its inode back for certain.
class WatchedLibrary : public WatchEndToEnd {
 protected:
  void SetUp() override {
    if (disk.mounted()) root = disk / "sfx";
    for (const char* rel : {"sub/a.wav", "sub/b.wav", "Doors/door.wav"}) {
      orvane::testing::write_text(root / rel, wav_bytes(100));
    }
    WatchEndToEnd::SetUp();
    channel->send(StartReconcile{});
    ASSERT_TRUE(eventually([&] { return has_row("sub/first.wav") && has_row("Doors/door.wav"); }));
  }
  // A value the comparisons keep in lib.scan_meta; -1 when there is none.
  std::int64_t stored(const std::string& key) {
    auto r = dbw::with_library(*db, uuid, [&](Connection& c) -> Result<std::int64_t, DbError> {
      auto st = c.prepare("SELECT value FROM lib.scan_meta WHERE key = ?1");
      if (!st) return unexpected(DbError(st.error()));
      (void)st->bind(1, std::string_view(key));
      auto step = st->step();
      if (!step || !*step) return std::int64_t{-1};
      return *st->get_i64(0);
    });
    return r ? *r : -1;
  }
  orvane::testing::ScratchExt4 disk;
  std::optional<Hold> hold() {
    auto all = held->details();
    auto it = all.find(1);
    return it == all.end() ? std::nullopt : std::optional(it->second);
  }
};

// `mv lib lib.old; cp -a lib.old lib`: once the folder at the path has been
// compared (its identity stored), it is watched, not the one moved away: a
// file added to it and one deleted from it reach the catalogue.
TEST_F(WatchedLibrary, TheFolderCopiedInPlaceOfTheOneMovedAwayIsWatched) {
  const fs::path old = root.string() + ".old";
  fs::rename(root, old);
  copy_with_times(old, root);
  const auto copied = static_cast<std::int64_t>(inode_of(root));
  ASSERT_TRUE(eventually([&] { return stored("root_ino") == copied; }, orvane::testing::patient(std::chrono::seconds(20))));
  orvane::testing::write_text(root / "sub/second.wav", wav_bytes(200));
  EXPECT_TRUE(eventually([&] { return has_row("sub/second.wav"); }, orvane::testing::patient(std::chrono::seconds(20))));
  fs::remove(root / "sub/a.wav");
  EXPECT_TRUE(eventually([&] { return !has_row("sub/a.wav"); }, orvane::testing::patient(std::chrono::seconds(20))));
  EXPECT_FALSE(hold()) << hold()->reason;
}

// `rm -rf lib; mkdir lib; cp -a backup/. lib/`, the new folder given the
// freed inode back (see freed_inode.h): a copy lacking a sound,
// held with every row until the user confirms. The sound copied in as well,
// the folder holds all the library's files and is its own from then on: the
// next sound added is listed by the next batch.
TEST_F(WatchedLibrary, AFolderDeletedAndMadeAgainWithItsInodeIsACopyUntilItHoldsEveryFile) {
  const auto backup = tmp / "backup";
  copy_with_times(root, backup);
  const std::uint64_t ino = inode_of(root);
  fs::remove_all(root);
  if (!orvane::testing::make_folder_with_inode(root, ino)) GTEST_SKIP() << "this file system gives no inode back";
  copy_with_times(backup, root, "Doors/door.wav");
  ASSERT_TRUE(eventually([&] {
    auto h = hold();
    return h && h->removal.missing == 1;
  }, orvane::testing::patient(std::chrono::seconds(20))));
  EXPECT_EQ(hold()->kind, HoldKind::Removal);
  EXPECT_EQ(hold()->removal.rows, 4u);
  EXPECT_TRUE(has_row("Doors/door.wav")) << "held: nothing removed";

  copy_with_times(backup / "Doors", root / "Doors");
  EXPECT_TRUE(eventually([&] { return !hold(); }, orvane::testing::patient(std::chrono::seconds(20))));
  orvane::testing::write_text(root / "Doors/knock.wav", wav_bytes(300));
  EXPECT_TRUE(eventually([&] { return has_row("Doors/knock.wav"); }, orvane::testing::patient(std::chrono::seconds(20))));
  EXPECT_TRUE(has_row("Doors/door.wav"));
}

// The library's own folder moved aside and a copy lacking a sound put in its
// place: held. The own folder put back, with a sound added to it meanwhile:
// the hold ends and the sound is listed by the next batch, not at the next
// retry a minute later.
TEST_F(WatchedLibrary, TheOwnFolderPutBackInPlaceOfACopyEndsTheHoldAtOnce) {
  const fs::path own = root.string() + ".own";
  fs::rename(root, own);
  copy_with_times(own, root, "Doors/door.wav");
  ASSERT_TRUE(eventually([&] { return hold().has_value(); }, orvane::testing::patient(std::chrono::seconds(20))));
  EXPECT_EQ(hold()->removal.missing, 1u);
  orvane::testing::write_text(own / "sub/meanwhile.wav", wav_bytes(300));
  fs::rename(root, root.string() + ".copy");
  fs::rename(own, root);
  EXPECT_TRUE(eventually([&] { return !hold() && has_row("sub/meanwhile.wav"); },
                         orvane::testing::patient(std::chrono::seconds(20))));
  EXPECT_TRUE(has_row("Doors/door.wav"));
}

}  // namespace
}  // namespace orvane::infra::watch
