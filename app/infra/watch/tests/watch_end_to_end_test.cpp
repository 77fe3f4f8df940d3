// A real library folder, the real catalogue and real inotify: a file created
// while the watcher runs appears in the catalogue after its debounce.
#include <gtest/gtest.h>

#include <thread>

#include "database/db.h"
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

TEST(WatchEndToEnd, NewFileReachesTheCatalogueAfterTheDebounce) {
  orvane::testing::TempDir tmp;
  const auto root = tmp / "sfx";
  const std::string uuid = "000000000000000000000000000000b1";
  orvane::testing::write_text(root / "sub/first.wav", wav_bytes(100));
  auto opened = database::open_databases(tmp / "data", false);
  ASSERT_TRUE(opened) << opened.error().display();
  database::Db& db = *opened;
  dbw::with_core_mut(db, [&](Connection& c) {
    ASSERT_TRUE(c.execute_batch("INSERT INTO libraries (id, uuid, display_name, root_path, "
                                "created_at, watch_enabled) VALUES (1, '" + uuid + "', 'Foley', '" +
                                root.string() + "', 0, 1)"));
  });
  ASSERT_TRUE(dbw::with_library_mut(db, uuid, [](Connection&) -> Result<void, DbError> { return {}; }));

  auto has_row = [&](const std::string& rel) {
    auto r = dbw::with_library(db, uuid, [&](Connection& c) -> Result<bool, DbError> {
      auto st = c.prepare("SELECT COUNT(*) FROM lib.files WHERE relative_path = ?1 AND analyzed_at IS NOT NULL");
      if (!st) return unexpected(DbError(st.error()));
      (void)st->bind(1, std::string_view(rel));
      (void)st->step();
      return *st->get_i64(0) == 1;
    });
    return r && *r;
  };
  auto wait_for_row = [&](const std::string& rel) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (has_row(rel)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };

  const std::map<std::string, std::string> env = {{"ORVANE_ALLOW_TEST_PROFILE_OVERRIDE", "1"},
                                                  {"ORVANE_WATCH_DEBOUNCE_MS", "50"},
                                                  {"ORVANE_WATCH_MAX_WAIT_MS", "500"}};
  const auto settings = WatcherSettings::from_env([&](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  });
  ASSERT_EQ(settings.debounce_ms, 50u);

  FairGate gate;
  auto coordinator = scan::ScanCoordinator::create();
  DbWatchCatalogue catalogue(db);
  DbLibrarySyncer syncer(db, gate, coordinator);
  NoIndex index;
  QuietEvents events;
  WatchContext ctx;
  ctx.catalogue = &catalogue;
  ctx.events = &events;
  ctx.syncer = &syncer;
  ctx.index = &index;
  ctx.coordinator = coordinator;
  ctx.write_gate = &gate;

  auto channel = std::make_shared<WatcherChannel>(kWatcherChannelCapacity);
  NoJournalSource journal;
  NoJournalStore positions;
  bool ever_started = false;
  {
    LibraryWatcher watcher(ctx, settings,
                           make_engine_registry(channel, journal, positions, settings.usn_poll_ms),
                           ever_started);
    const auto t0 = std::chrono::steady_clock::now();
    std::thread loop([&] {
      run_library_watcher(watcher, *channel, [&] {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - t0).count()) + 100000;
      });
    });
    channel->send(StartReconcile{});
    EXPECT_TRUE(wait_for_row("sub/first.wav"));  // the start-up full scan
    orvane::testing::write_text(root / "sub/second.wav", wav_bytes(200));
    EXPECT_TRUE(wait_for_row("sub/second.wav"));  // inotify -> dirty folder -> batch
    channel->close();
    loop.join();
  }
}

}  // namespace
}  // namespace orvane::infra::watch
