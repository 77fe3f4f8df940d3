#include "watch/library_watcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

#include "watch_fakes.h"

namespace orvane::infra::watch {
namespace {

// Each held library's reason as the watcher worded it.
HeldLibraries::Holds reasons(const HeldLibraries& held) {
  HeldLibraries::Holds out;
  for (const auto& [id, hold] : held.details()) out.emplace(id, hold.reason);
  return out;
}

struct WatcherFixture : ::testing::Test {
  fakes::Catalogue catalogue;
  fakes::Events events;
  fakes::Syncer syncer;
  fakes::Index index;
  FairGate gate;
  std::set<std::string> present{"/sfx/a", "/sfx/b", "/net/n"};
  bool ever_started = false;
  fakes::Engine* usn = nullptr;
  fakes::Engine* fallback = nullptr;
  std::unique_ptr<LibraryWatcher> watcher;
  std::uint64_t setting_ms = 0;
  std::shared_ptr<HeldLibraries> held = std::make_shared<HeldLibraries>();

  WatchContext context() {
    WatchContext ctx;
    ctx.held = held;
    ctx.catalogue = &catalogue;
    ctx.events = &events;
    ctx.syncer = &syncer;
    ctx.index = &index;
    ctx.coordinator = scan::ScanCoordinator::create();
    ctx.write_gate = &gate;
    ctx.root_exists = [this](const std::filesystem::path& p) -> Result<bool, std::string> {
      return present.count(p.string()) > 0;
    };
    ctx.classify_volume = [](const std::filesystem::path& p) {
      return p.string().starts_with("/net") ? VolumeKind::Network : VolumeKind::LocalOther;
    };
    ctx.reconcile_setting_ms = [this] { return setting_ms; };
    return ctx;
  }
  void make(WatcherSettings settings = {}) {
    fakes::Registry reg;
    usn = reg.usn;
    fallback = reg.fallback;
    watcher = std::make_unique<LibraryWatcher>(context(), settings, std::move(reg.engines),
                                               ever_started);
  }
  // Test times count from T0: the loop's clock has run a while before start-up
  // reconciliation arrives.
  static constexpr std::uint64_t T0 = 100000;
  void start(std::uint64_t now) { watcher->turn(WatcherMessage{StartReconcile{}}, T0 + now); }
  void dirty(std::uint32_t id, std::uint64_t now,
             std::optional<std::set<std::string>> dirs = std::set<std::string>{"sub"}) {
    watcher->turn(WatcherMessage{MarkLibraryDirty{id, std::move(dirs)}}, T0 + now);
  }
  void idle(std::uint64_t now) { watcher->turn(std::nullopt, T0 + now); }
  std::optional<std::uint64_t> wait(std::uint64_t now) { return watcher->wait_ms(T0 + now); }
};

TEST_F(WatcherFixture, SleepsUntilStartUpReconciliationAndDropsEarlierEvents) {
  catalogue.add(1, "u1", "/sfx/a");
  make();
  EXPECT_FALSE(wait(0));
  EXPECT_FALSE(wait(120000));  // no 20 ms wake-ups, however long it waits
  dirty(1, 100);
  idle(70000);
  EXPECT_TRUE(watcher->states().empty());
  EXPECT_TRUE(syncer.calls.empty());
}

TEST_F(WatcherFixture, StartUpScansEveryNotificationLibraryInFullAtOnce) {
  catalogue.add(1, "u1", "/sfx/a");
  catalogue.add(2, "u2", "/sfx/b");
  make();
  start(0);
  EXPECT_TRUE(watcher->started());
  EXPECT_TRUE(ever_started);
  EXPECT_EQ(syncer.calls, (std::vector<std::string>{"full", "full"}));
  for (auto& [id, s] : watcher->states()) {
    EXPECT_FALSE(s.pending) << id;
    EXPECT_EQ(s.engine, WatchEngineKind::Fallback);
  }
  // No position of a notification watch is ever stored or acknowledged as such.
  EXPECT_TRUE(usn->acknowledged.empty());
}

TEST_F(WatcherFixture, DebounceAndMaximumWait) {
  catalogue.add(1, "u1", "/sfx/a");
  WatcherSettings settings;
  settings.debounce_ms = 1500;
  settings.max_wait_ms = 10000;
  make(settings);
  start(0);
  syncer.calls.clear();
  dirty(1, 1000);
  EXPECT_EQ(wait(1000), 1500u);
  idle(2499);
  EXPECT_TRUE(syncer.calls.empty());
  idle(2500);
  EXPECT_EQ(syncer.calls, std::vector<std::string>{"dirs:1"});

  // A burst every second: batches come every max_wait, not only at the end.
  syncer.calls.clear();
  for (std::uint64_t t = 10000; t <= 31000; t += 1000) dirty(1, t);
  EXPECT_EQ(syncer.calls.size(), 2u);  // at 20000 and 31000
}

TEST_F(WatcherFixture, NeverWaitsLessThanTwentyMilliseconds) {
  catalogue.add(1, "u1", "/sfx/a");
  make();
  start(0);
  dirty(1, 100);
  EXPECT_EQ(wait(1599), 20u);
  EXPECT_EQ(wait(5000), 20u);
  idle(1600);
  EXPECT_EQ(wait(1600), 60000u - 1600u);
}

TEST_F(WatcherFixture, VanishedRootIsMarkedMissingOnlyAfterTwoMisses) {
  catalogue.add(1, "u1", "/sfx/a");
  make();
  start(0);
  present.erase("/sfx/a");
  dirty(1, 1000);
  idle(2500);
  EXPECT_TRUE(catalogue.missing_writes.empty());
  ASSERT_TRUE(watcher->states()[1].pending);
  idle(4000);
  EXPECT_EQ(catalogue.missing_writes, std::vector<std::uint32_t>{1});
  ASSERT_EQ(events.emitted.size(), 1u);
  EXPECT_EQ(events.emitted[0].second, R"({"libraryId":1,"libraryName":"Lib1","atStartup":false})");
  EXPECT_EQ(events.vanished.size(), 1u);
  syncer.calls.clear();
  idle(9000);
  EXPECT_TRUE(syncer.calls.empty());  // suspended: no batch
}

TEST_F(WatcherFixture, HeldLibraryWaitsForItsRootWithoutSwitchingOff) {
  catalogue.add(1, "u1", "/sfx/a");
  make();
  start(0);
  ASSERT_TRUE(fallback->contains(1));
  syncer.calls.clear();
  // An unmounted disk: the mount point is there and empty, and every batch
  // is refused as a mass removal, far more often than the fail-safe allows.
  syncer.answer = unexpected(SyncFailure{SyncFailure::Kind::Held, "20 件のうち 20 件"});
  dirty(1, 1000);
  idle(2500);
  EXPECT_FALSE(fallback->contains(1));  // watches on the mount point see no remount
  for (std::uint64_t t = 2500 + kHeldRetryMs; t <= 2500 + 10 * kHeldRetryMs; t += kHeldRetryMs) {
    EXPECT_LE(wait(t - 1000).value_or(0), 1000u);
    idle(t);
  }
  EXPECT_EQ(syncer.calls.size(), 11u);
  EXPECT_TRUE(catalogue.disables.empty());
  ASSERT_TRUE(watcher->states().count(1));
  EXPECT_TRUE(watcher->states()[1].held);
  EXPECT_FALSE(fallback->contains(1));
  for (const auto& [event, payload] : events.emitted) EXPECT_NE(event, "watch-auto-disabled");
  // Readers on other threads see the hold and why.
  EXPECT_EQ(reasons(*held), (HeldLibraries::Holds{{1, "20 件のうち 20 件"}}));

  // The disk is back: the retry goes through, the engine is attached again on
  // the next turn and the library compared once more after that.
  syncer.answer = WatchSyncCounts{};
  const std::uint64_t back = 2500 + 11 * kHeldRetryMs;
  idle(back);
  EXPECT_FALSE(watcher->states()[1].held);
  EXPECT_TRUE(held->details().empty());
  idle(back + 20);
  EXPECT_TRUE(fallback->contains(1));
  idle(back + 2000);
  EXPECT_EQ(syncer.calls.size(), 13u);
  EXPECT_EQ(syncer.calls.back(), "full");
}

// The user's confirmation that the files really are gone: the held library
// is compared at once with its removals allowed, and the hold ends; without
// it, or while the folder still cannot be read, the hold stays.
TEST_F(WatcherFixture, AConfirmedRemovalIsAppliedAtOnceAndEndsTheHold) {
  catalogue.add(1, "u1", "/sfx/a");
  catalogue.add(2, "u2", "/sfx/b");
  make();
  start(0);
  syncer.calls.clear();
  auto confirm = [&](std::uint32_t id, std::uint64_t now, bool dry_run = false) {
    auto promise = std::make_shared<std::promise<RemovalConfirmation>>();
    auto answer = promise->get_future();
    watcher->turn(WatcherMessage{ConfirmRemovals{id, dry_run, promise}}, T0 + now);
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    return answer.get();
  };
  // Nothing holds library 2: nothing to confirm, no comparison.
  EXPECT_EQ(confirm(2, 500).kind, RemovalConfirmation::Kind::NotHeld);
  EXPECT_TRUE(syncer.calls.empty());

  syncer.answer = unexpected(SyncFailure{SyncFailure::Kind::Held, "20 件のうち 20 件"});
  dirty(1, 1000);
  idle(2500);
  ASSERT_TRUE(watcher->states()[1].held);
  // The folder still looks emptied, and no confirmation came: held, retried.
  idle(2500 + kHeldRetryMs);
  EXPECT_TRUE(watcher->states()[1].held);
  EXPECT_EQ(syncer.calls, (std::vector<std::string>{"dirs:1", "full"}));

  // A confirmation while the root cannot be read either: still held.
  syncer.answer = unexpected(SyncFailure{SyncFailure::Kind::Held, "root unreadable"});
  const auto unreadable = confirm(1, 3000 + kHeldRetryMs);
  EXPECT_EQ(unreadable.kind, RemovalConfirmation::Kind::StillHeld);
  EXPECT_EQ(unreadable.reason, "root unreadable");
  EXPECT_TRUE(watcher->states()[1].held);
  EXPECT_FALSE(held->details().empty());

  // Another folder at the library's path (its disk is not mounted): refused
  // as not connected, still held.
  syncer.answer = unexpected(
      SyncFailure{SyncFailure::Kind::Held, "別のファイルシステム", RemovalShare{20, 20}, true});
  const auto foreign = confirm(1, 3500 + kHeldRetryMs);
  EXPECT_EQ(foreign.kind, RemovalConfirmation::Kind::NotConnected);
  EXPECT_EQ(foreign.removed, 0u);
  EXPECT_TRUE(watcher->states()[1].held);

  WatchSyncCounts removed;
  removed.total = 0;
  removed.removed = 20;
  syncer.answer = removed;
  // A dry run makes the confirmation's own comparison, counted only: the
  // answer is what the confirmation removes, and the hold stays.
  const auto counted = confirm(1, 3800 + kHeldRetryMs, true);
  EXPECT_EQ(counted.kind, RemovalConfirmation::Kind::Applied);
  EXPECT_EQ(counted.removed, 20u);
  EXPECT_EQ(syncer.calls.back(), "full:counted");
  EXPECT_TRUE(watcher->states()[1].held);
  EXPECT_FALSE(held->details().empty());

  const auto applied = confirm(1, 4000 + kHeldRetryMs);
  EXPECT_EQ(applied.kind, RemovalConfirmation::Kind::Applied);
  EXPECT_EQ(applied.removed, 20u);
  EXPECT_EQ(syncer.calls.back(), "full:confirmed");
  EXPECT_EQ(std::count(syncer.calls.begin(), syncer.calls.end(), "full:confirmed"), 3);
  EXPECT_FALSE(watcher->states()[1].held);
  EXPECT_TRUE(held->details().empty());
  // Watching resumes: the engine is attached again on the next turn.
  idle(4020 + kHeldRetryMs);
  EXPECT_TRUE(fallback->contains(1));
}

// The library panel shows what a library's syncing waits for: every hold, as
// it starts and as it ends, is published with its kind and told to the window.
TEST_F(WatcherFixture, AHoldIsPublishedWithWhatItWaitsForAndToldWhenItStartsAndEnds) {
  struct Case {
    const char* name;
    SyncFailure refusal;
    Hold published;
  };
  const Case cases[] = {
      {"a held removal",
       {SyncFailure::Kind::Held, "20 件のうち 19 件", RemovalShare{19, 20}},
       {HoldKind::Removal, "20 件のうち 19 件", {19, 20}}},
      {"an unreadable root", {SyncFailure::Kind::Held, "root unreadable"}, {HoldKind::Folder, "root unreadable", {}}},
      {"a full disk",
       {SyncFailure::Kind::Failed, "sqlite error: database or disk is full"},
       {HoldKind::DiskFull, std::string(kDiskFullHoldReason), {}}},
      {"a failing disk",
       {SyncFailure::Kind::Failed, "disk I/O error"},
       {HoldKind::Storage, std::string(kStorageFailureHoldReason), {}}},
  };
  catalogue.add(1, "u1", "/sfx/a");
  make();
  start(0);
  auto told = [&] {
    return std::count(events.broadcasts.begin(), events.broadcasts.end(),
                      std::vector<std::string>{"libraries"});
  };
  std::uint64_t t = 1000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = told();
    syncer.answer = unexpected(c.refusal);
    dirty(1, t);
    idle(t + 1500);
    EXPECT_EQ(held->details(), (HeldLibraries::Details{{1, c.published}}));
    EXPECT_EQ(told(), before + 1);
    // Retried and refused again: nothing new to tell.
    idle(t + 1500 + kHeldRetryMs);
    EXPECT_EQ(told(), before + 1);

    // Syncing goes through with nothing changed on disk: the panel still hears the hold is over.
    syncer.answer = WatchSyncCounts{};
    idle(t + 1500 + 2 * kHeldRetryMs);
    EXPECT_TRUE(held->details().empty());
    EXPECT_EQ(told(), before + 2);
    idle(t + 1520 + 2 * kHeldRetryMs);
    idle(t + 3500 + 2 * kHeldRetryMs);
    t += 3 * kHeldRetryMs;
  }
}

TEST_F(WatcherFixture, EscalatedScopedBatchRunsInFullNext) {
  catalogue.add(1, "u1", "/sfx/a");
  make();
  start(0);
  syncer.calls.clear();
  syncer.answer = unexpected(SyncFailure{SyncFailure::Kind::Escalate, "dir gone"});
  dirty(1, 1000);
  idle(2500);
  syncer.answer = WatchSyncCounts{};
  idle(2520);
  EXPECT_EQ(syncer.calls, (std::vector<std::string>{"dirs:1", "full"}));
}

TEST_F(WatcherFixture, ParseFailuresAreRetriedThreeTimes) {
  catalogue.add(1, "u1", "/sfx/a");
  make();
  start(0);
  WatchSyncCounts failing;
  failing.total = 1;
  failing.to_analyze = 1;
  syncer.answer = failing;
  syncer.calls.clear();
  dirty(1, 1000);
  std::uint64_t t = 2500;
  for (int i = 0; i < 6; ++i, t += 2000) idle(t);
  EXPECT_EQ(syncer.calls.size(), 4u);  // the batch and three retries
  // Only the batch logs the files it could not read; the retries meet the same.
  EXPECT_EQ(std::vector<bool>(syncer.repeats.end() - 4, syncer.repeats.end()),
            (std::vector<bool>{false, true, true, true}));
  EXPECT_FALSE(watcher->states()[1].pending);
  EXPECT_EQ(watcher->states()[1].parse_retry, 0);
}

TEST_F(WatcherFixture, RefusedAcknowledgeMovesTheLibraryOffItsEngine) {
  catalogue.add(1, "u1", "/sfx/a");
  WatcherSettings settings;
  settings.forced_engine = WatchEngineKind::Usn;
  make(settings);
  start(0);
  ASSERT_EQ(watcher->states()[1].engine, WatchEngineKind::Usn);
  usn->ack_result = false;
  dirty(1, 1000);
  idle(2500);
  auto& s = watcher->states()[1];
  EXPECT_FALSE(s.engine);
  EXPECT_TRUE(s.pending);
  EXPECT_FALSE(s.dirty_dirs);
  EXPECT_FALSE(usn->contains(1));
}

TEST_F(WatcherFixture, NetworkRootsAreReconciledOnTheSettingsInterval) {
  catalogue.add(1, "u1", "/net/n");
  setting_ms = 1800000;
  make();
  start(0);
  EXPECT_EQ(watcher->states()[1].next_reconcile_at, T0 + 1800000u);
  setting_ms = 120000;  // shortened while running: takes effect at the next turn
  idle(1000);
  EXPECT_EQ(watcher->states()[1].next_reconcile_at, T0 + 121000u);
  syncer.calls.clear();
  idle(121000);
  idle(121000 + 1500);
  EXPECT_EQ(syncer.calls, std::vector<std::string>{"full"});
}

TEST_F(WatcherFixture, JournalEventsBecomeRecordedChanges) {
  catalogue.add(1, "u1", "/sfx/a");
  WatcherSettings settings;
  settings.forced_engine = WatchEngineKind::Usn;
  make(settings);
  start(0);
  usn->next_events = {{JournalEvent::Kind::DirtyDirs, 1, {}, {"x", "y"}},
                      {JournalEvent::Kind::DirtyDirs, 99, {}, {"z"}}};
  idle(100);
  ASSERT_TRUE(watcher->states()[1].dirty_dirs);
  EXPECT_EQ(watcher->states()[1].dirty_dirs->size(), 2u);
  usn->next_events = {{JournalEvent::Kind::Gap, 1, "wrap", {}}};
  idle(200);
  EXPECT_FALSE(watcher->states()[1].dirty_dirs);
}

TEST_F(WatcherFixture, StopsWhenTheChannelIsClosed) {
  catalogue.add(1, "u1", "/sfx/a");
  make();
  WatcherChannel channel(16);
  std::uint64_t fake_now = 0;
  std::thread loop([&] { run_library_watcher(*watcher, channel, [&] { return fake_now; }); });
  channel.send(StartReconcile{});
  channel.close();
  loop.join();
  EXPECT_TRUE(watcher->started());
  EXPECT_TRUE(watcher->states().empty());
}

// A fault the user mends outside the watch (a full disk, a damaged catalogue
// put back from a backup) never counts toward switching real-time updates
// off: the library stays watched, the wait is published with its reason, and
// once mended the whole library is compared and the wait ends by itself.
TEST_F(WatcherFixture, AFaultTheUserMendsKeepsTheLibraryWatchedAndSyncsOnceMended) {
  struct Case {
    const char* name;
    std::string failure;
    std::string hold;
  };
  const Case cases[] = {
      {"a full disk", "sqlite error: database or disk is full", std::string(kDiskFullHoldReason)},
      {"a damaged page met by a write", "sqlite error: database disk image is malformed (core.db or libs/u1/meta.db)",
       std::string(kCatalogueDamagedHoldReason)},
      {"garbage in the catalogue's place", "sqlite error: file is not a database (core.db or libs/u1/meta.db)",
       std::string(kCatalogueDamagedHoldReason)},
      // The file to put back is core.db, not the library's catalogue.
      {"a damaged page of core.db met by a write", "sqlite error: database disk image is malformed (core.db)",
       data_file_damaged_hold_reason("core.db")},
      {"a catalogue refused as damaged when opened",
       "ライブラリのデータベースが壊れています (/d/db_v5/libs/u1/meta.db): 整合性の検査に失敗しました",
       std::string(kCatalogueDamagedHoldReason)},
  };
  catalogue.add(1, "u1", "/sfx/a");
  make();
  start(0);
  std::uint64_t t = 1000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    syncer.calls.clear();
    syncer.answer = unexpected(SyncFailure{SyncFailure::Kind::Failed, c.failure});
    // Changes keep coming while the fault lasts, far more often than the
    // fail-safe allows failures.
    for (int i = 0; i < 12; ++i, t += 2000) {
      dirty(1, t);
      idle(t + 1500);
    }
    EXPECT_EQ(syncer.calls.size(), 12u);
    EXPECT_TRUE(catalogue.disables.empty());
    for (const auto& [event, payload] : events.emitted) EXPECT_NE(event, "watch-auto-disabled");
    ASSERT_TRUE(watcher->states().count(1));
    EXPECT_TRUE(fallback->contains(1));
    // get status and get libraries say why the library is not kept up to date.
    EXPECT_EQ(reasons(*held), (HeldLibraries::Holds{{1, c.hold}}));

    // Mended; with no new change the wait ends on its own and the whole
    // library is compared.
    syncer.answer = WatchSyncCounts{};
    EXPECT_LE(wait(t).value_or(0), kDiskFullRetryMs);
    t += kDiskFullRetryMs;
    idle(t);
    ASSERT_EQ(syncer.calls.size(), 13u);
    EXPECT_EQ(syncer.calls.back(), "full");
    EXPECT_FALSE(watcher->states()[1].held_retry_at);
    EXPECT_TRUE(held->details().empty());
    t += 100000;  // past the fail-safe's window
  }
}

// What the fail-safe switched off (in this run, or in an earlier one before
// the start) is turned back on by the program itself: at the start, and
// again a while after each switch-off. Once the fault is gone the library is
// compared in full and watched as before; a lasting fault switches it off
// again.
TEST_F(WatcherFixture, WhatTheFailSafeSwitchedOffComesBackOnByItselfAndSyncs) {
  catalogue.add(1, "u1", "/sfx/a");
  make();
  start(0);
  idle(10);
  ASSERT_EQ(catalogue.resumes, 1) << "the start turns back on what an earlier run switched off";
  syncer.calls.clear();
  std::uint64_t t = 1000;
  for (int i = 0; i < 5; ++i, t += 1000)
    watcher->turn(WatcherMessage{EngineError{1, "inotify: event queue overflowed"}}, T0 + t);
  ASSERT_EQ(catalogue.disables, (std::vector<std::uint32_t>{1}));
  ASSERT_FALSE(watcher->states().count(1));
  const std::uint64_t off_at = t - 1000;

  // Off for a while: nothing is watched, nothing synced.
  idle(off_at + kFaultResumeIntervalMs / 2);
  EXPECT_FALSE(watcher->states().count(1));
  EXPECT_TRUE(syncer.calls.empty());
  // The loop wakes for the retry, however quiet the libraries are.
  EXPECT_LE(wait(off_at + kFaultResumeIntervalMs - 1).value_or(kFaultResumeIntervalMs), kTargetPassIntervalMs);

  // The fault is gone: it is watched again and the whole library compared.
  events.broadcasts.clear();
  idle(off_at + kFaultResumeIntervalMs);
  idle(off_at + kFaultResumeIntervalMs + 60000);
  ASSERT_TRUE(watcher->states().count(1));
  EXPECT_TRUE(fallback->contains(1));
  ASSERT_FALSE(syncer.calls.empty());
  EXPECT_EQ(syncer.calls.front(), "full");
  EXPECT_TRUE(catalogue.watch_off.empty());
  EXPECT_NE(std::find(events.broadcasts.begin(), events.broadcasts.end(), std::vector<std::string>{"libraries"}),
            events.broadcasts.end())
      << "the library panel learns the switch is on again";
}

// A removal held in a folder that holds the library's files (a copy in its
// place, its own folder emptied in part) keeps that folder watched: the next
// change in it, or the library's own folder put back in its place, is
// compared whole at once, not at the next retry. A folder holding none of its
// files (the empty mount point of a disk not mounted) is not watched: a
// watch there would never see the disk come back.
TEST_F(WatcherFixture, AHeldRemovalInAFolderHoldingTheLibrarysFilesIsComparedAtItsNextChange) {
  struct Case {
    const char* name;
    bool foreign;
  };
  for (const Case c : {Case{"a copy in its place", false}, Case{"an empty mount point", true}}) {
    SCOPED_TRACE(c.name);
    catalogue = {};
    catalogue.add(1, "u1", "/sfx/a");
    make();
    start(0);
    syncer.calls.clear();
    syncer.answer = unexpected(SyncFailure{SyncFailure::Kind::Held, "20 件のうち 4 件", RemovalShare{4, 20}, c.foreign});
    dirty(1, 1000);
    idle(2500);
    ASSERT_TRUE(watcher->states()[1].held);
    EXPECT_EQ(fallback->contains(1), !c.foreign);
    if (c.foreign) continue;

    // The missing files copied in (or the library's own folder put back):
    // the change, in one folder, compares the whole library at once.
    syncer.answer = WatchSyncCounts{};
    dirty(1, 3000, std::set<std::string>{"Doors"});
    idle(4500);
    ASSERT_EQ(syncer.calls, (std::vector<std::string>{"dirs:1", "full"}));
    EXPECT_FALSE(watcher->states()[1].held);
    EXPECT_TRUE(held->details().empty());
    // Watched all along, it has nothing to compare again; the next change is
    // a batch of its folder, as before the hold.
    idle(10000);
    EXPECT_EQ(syncer.calls.size(), 2u);
    dirty(1, 11000, std::set<std::string>{"Doors"});
    idle(12500);
    EXPECT_EQ(syncer.calls.back(), "dirs:1");
    EXPECT_TRUE(fallback->contains(1));
  }
}

// The watched root folder moved away or deleted: its watch goes, and the
// folder at the path is watched before it is compared in full, so that what
// changes in it while it is compared is seen. Where the path is empty for a
// moment (the copy not started yet) the folder is watched once it is there.
TEST_F(WatcherFixture, ARootThatLeftIsWatchedAgainAtItsPathBeforeItIsCompared) {
  catalogue.add(1, "u1", "/sfx/a");
  make();
  start(0);
  ASSERT_TRUE(fallback->contains(1));
  std::vector<bool> watched_during;
  syncer.during = [&] { watched_during.push_back(fallback->contains(1)); };
  syncer.calls.clear();

  struct Case {
    const char* name;
    bool path_empty_at_first;
  };
  std::uint64_t t = 1000;
  for (const Case c : {Case{"a folder there at once", false}, Case{"the path empty at first", true}}) {
    SCOPED_TRACE(c.name);
    fallback->detached.clear();
    syncer.calls.clear();
    watched_during.clear();
    if (c.path_empty_at_first) present.erase("/sfx/a");
    watcher->turn(WatcherMessage{RootLeft{1}}, T0 + t);
    EXPECT_EQ(fallback->detached, std::vector<std::uint32_t>{1});
    EXPECT_EQ(fallback->contains(1), !c.path_empty_at_first);
    present.insert("/sfx/a");
    idle(t + 1500);
    EXPECT_EQ(syncer.calls, std::vector<std::string>{"full"});
    EXPECT_EQ(watched_during, std::vector<bool>{true});
    EXPECT_TRUE(catalogue.missing_writes.empty());
    t += 5000;
  }
}

}  // namespace
}  // namespace orvane::infra::watch
