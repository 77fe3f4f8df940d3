/*
 * Checks how watched libraries are attached, suspended, rescanned and switched off, using fakes in
 * place of the catalogue, the event sink and the engines. Each fixture test lists libraries in the
 * fake catalogue and calls pass() with a made-up time, which runs one sync over the shared states
 * map. Failure tests then feed errors through handle_engine_error or record_batch_failure into the
 * same map. Miss counts, failure times and pending scans carry over from one call to the next, so
 * the order and the times of the calls are part of each test.
 */
#include "watch/watch_targets.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "watch_fakes.h"

namespace orvane::infra::watch {
namespace {

// The context holds pointers to the fakes and a lambda that captures this, so the members must
// stay at their addresses for the whole test. Tests change the world by editing the members
// between passes.
struct TargetsFixture : ::testing::Test {
  fakes::Catalogue catalogue;
  fakes::Events events;
  fakes::Registry reg;
  std::set<std::string> present{"/sfx/a", "/sfx/b", "/net/c"};
  int flaky_failures = 0;  // "/flaky" fails this many queries, then is found
  int queries = 0;
  WatchContext ctx;
  WatchStates states;
  TargetsFixture() {
    ctx.catalogue = &catalogue;
    ctx.events = &events;
    // Three answers are possible: found, not found, and a query that failed with an error text.
    // The count of queries lets a test prove how often one pass asked.
    ctx.root_exists = [this](const std::filesystem::path& p) -> Result<bool, std::string> {
      ++queries;
      if (p == "/denied") return unexpected(std::string("Permission denied"));
      if (p == "/flaky") {
        // The counter is tested before it is lowered, so it stops at 0. With 1 the first query
        // fails and leaves 0, and the second query finds the root.
        if (flaky_failures > 0 && flaky_failures--) return unexpected(std::string("timed out"));
        return true;
      }
      // The path text must match an entry exactly, so a test makes a root vanish or return by
      // editing the set.
      return present.count(p.string()) > 0;
    };
    ctx.classify_volume = [](const std::filesystem::path& p) {
      return p.string().starts_with("/net") ? VolumeKind::Network : VolumeKind::LocalOther;
    };
  }
  // Time comes only from the caller, so gaps of minutes cost nothing and limits can be hit to the
  // millisecond.
  void pass(std::uint64_t now, bool startup = false,
            std::optional<WatchEngineKind> forced = std::nullopt) {
    sync_watch_targets(ctx, states, reg.engines, forced, 60000, now, startup);
  }
};

TEST(RecordEvent, MergesFolderSetsAndKeepsWholeLibraryWhole) {
  LibraryWatchState s;
  record_event(s, 10, std::set<std::string>{"a"});
  record_event(s, 20, std::set<std::string>{"b"});
  EXPECT_EQ(s.pending, (PendingWindow{10, 20}));
  EXPECT_EQ(s.dirty_dirs, (std::set<std::string>{"a", "b"}));
  // A change with no known folder turns the dirty set into none, which means the whole library.
  // Its earlier time, 15, must not pull the end of the window back from 20.
  record_event(s, 15, std::nullopt);
  EXPECT_FALSE(s.dirty_dirs);
  EXPECT_EQ(s.pending->last_event_at, 20u);
  // Once the whole library is due, a named folder must not narrow it again, or changes elsewhere
  // would be skipped.
  record_event(s, 30, std::set<std::string>{"c"});
  EXPECT_FALSE(s.dirty_dirs);
  EXPECT_EQ(s.events, 4u);
  // The event counter stays at its maximum instead of wrapping to 0.
  s.events = std::numeric_limits<std::uint64_t>::max();
  record_event(s, 31, std::nullopt);
  EXPECT_EQ(s.events, std::numeric_limits<std::uint64_t>::max());
}

TEST_F(TargetsFixture, LocalRootsGoToTheNotificationEngineNetworkRootsAreReconciled) {
  catalogue.add(1, "u1", "/sfx/a");
  catalogue.add(2, "u2", "/net/c");
  pass(1000);
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[1].engine, WatchEngineKind::Fallback);
  EXPECT_FALSE(states[1].next_reconcile_at);
  EXPECT_EQ(states[2].engine, WatchEngineKind::Fallback);
  EXPECT_TRUE(states[2].on_network);
  // The pass ran at 1000 and pass() hands over an interval of 60000, hence 61000. The local root
  // above has no such time.
  EXPECT_EQ(states[2].next_reconcile_at, 61000u);
  EXPECT_TRUE(reg.usn->attached.empty());  // never picked on Linux without forcing
}

TEST_F(TargetsFixture, ForcedEnginesFallBackWhenTheyCannotServe) {
  catalogue.add(1, "u1", "/sfx/a");
  pass(0, false, WatchEngineKind::FsEvents);
  EXPECT_EQ(states[1].engine, WatchEngineKind::Fallback);
  // The states and the fake engine's attachments are cleared together, so the second half starts
  // as if the library had never been attached.
  states.clear();
  reg.fallback->attached.clear();
  reg.usn->gap[1] = "ジャーナル読み取り位置なし (初回)";
  pass(5, false, WatchEngineKind::Usn);
  EXPECT_EQ(states[1].engine, WatchEngineKind::Usn);
  EXPECT_TRUE(states[1].pending);  // the gap asks for a full scan first
  EXPECT_FALSE(states[1].dirty_dirs);
}

// The notification watch found standing elsewhere (its folder left the
// path) is attached again with a gap: the folder at the path is compared whole.
TEST_F(TargetsFixture, ANotificationWatchAttachedAgainWithAGapComparesTheLibraryWhole) {
  catalogue.add(1, "u1", "/sfx/a");
  pass(0, true);
  // A start-up pass leaves nothing pending, so the window seen after the second pass can come only
  // from the gap.
  ASSERT_FALSE(states[1].pending);
  reg.fallback->attached.erase(1);
  reg.fallback->gap[1] = "監視していたフォルダがルートのパスにありません";
  pass(10);
  EXPECT_TRUE(reg.fallback->contains(1));
  EXPECT_EQ(states[1].pending, (PendingWindow{10, 10}));
  EXPECT_FALSE(states[1].dirty_dirs);
}

TEST_F(TargetsFixture, StatesFollowSwitchOffReplacementAndRootChange) {
  catalogue.add(1, "u1", "/sfx/a");
  catalogue.add(2, "u2", "/sfx/b");
  pass(0, true);
  catalogue.rows[0].uuid = "u1-new";  // replaced under the same id
  catalogue.rows[1].root_path = "/sfx/b/";  // same folder, trailing separator
  pass(10);
  EXPECT_EQ(states[1].uuid, "u1-new");
  EXPECT_EQ(states[1].pending, (PendingWindow{10, 10}));  // the new library is compared whole
  EXPECT_FALSE(states[2].pending);
  catalogue.rows[1].root_path = "/sfx/a";
  pass(20);
  EXPECT_EQ(states[2].root, "/sfx/a");
  EXPECT_EQ(states[2].pending, (PendingWindow{20, 20}));
  catalogue.rows.clear();
  pass(30);
  EXPECT_TRUE(states.empty());
  // Library 2 is detached once when its root moves to /sfx/a and once when its row goes. The
  // trailing separator adds no detach.
  EXPECT_EQ(std::count(reg.fallback->detached.begin(), reg.fallback->detached.end(), 2u), 2);
}

// Files added while a library was not watched are found when its watching is
// switched on, not at the next start of the program.
TEST_F(TargetsFixture, ALibrarySwitchedOnWhileRunningIsComparedInFullAtOnce) {
  catalogue.add(1, "u1", "/sfx/a");
  pass(0, true);
  EXPECT_FALSE(states[1].pending);  // the start-up reconciliation arms it
  catalogue.add(2, "u2", "/sfx/b");
  pass(500);
  EXPECT_EQ(states[2].pending, (PendingWindow{500, 500}));
  EXPECT_FALSE(states[2].dirty_dirs);
  EXPECT_EQ(states[2].engine, WatchEngineKind::Fallback);
  EXPECT_FALSE(states[1].pending);
}

TEST_F(TargetsFixture, OneFailedExistenceQueryDoesNotSwitchWatchingOff) {
  catalogue.add(1, "u1", "/denied");
  // A refused query counts as a miss just as an absent folder does, but outside start-up a single
  // miss changes nothing. The second miss in a row, in the next pass, marks the root.
  pass(0, false);
  EXPECT_TRUE(catalogue.missing_writes.empty());
  EXPECT_TRUE(events.emitted.empty());
  EXPECT_FALSE(states[1].suspended);
  pass(60000, false);
  EXPECT_EQ(catalogue.missing_writes, std::vector<std::uint32_t>{1});
  EXPECT_TRUE(states[1].suspended);
  ASSERT_EQ(events.emitted.size(), 1u);
  EXPECT_EQ(events.emitted[0].first, "watch-root-missing");
  EXPECT_EQ(events.emitted[0].second, R"({"libraryId":1,"libraryName":"Lib1","atStartup":false})");
  EXPECT_EQ(events.vanished.size(), 1u);
}

// The two-misses rule once kept the start-up pass from ever marking a root, so the
// start-up notice never fired: that pass now confirms a miss with a second probe.
TEST_F(TargetsFixture, StartUpPassConfirmsAMissAtOnce) {
  struct Case {
    const char* name;
    const char* root;
    int flaky_failures;
    bool startup;
    bool marked;
    int queries;
  };
  // The last number is the count of queries expected. A miss at start-up costs a second query in
  // the same pass, while a hit or a periodic miss costs one.
  const Case cases[] = {
      {"gone at start-up", "/gone", 0, true, true, 2},
      {"refused at start-up", "/denied", 0, true, true, 2},
      {"one failed query at start-up", "/flaky", 1, true, false, 2},
      {"present at start-up", "/sfx/a", 0, true, false, 1},
      {"gone at a periodic check", "/gone", 0, false, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigning a new value keeps the object's address, so the pointer in ctx still holds.
    catalogue = fakes::Catalogue{};
    events = fakes::Events{};
    // All cases use id 7, so a miss left from one case would otherwise count in the next.
    states.clear();
    catalogue.add(7, "u7", c.root);
    flaky_failures = c.flaky_failures;
    queries = 0;
    pass(0, c.startup);
    EXPECT_EQ(queries, c.queries);
    EXPECT_EQ(catalogue.missing_writes.size(), c.marked ? 1u : 0u);
    EXPECT_EQ(states[7].suspended, c.marked);
    if (c.marked) {
      ASSERT_EQ(events.emitted.size(), 1u);
      EXPECT_EQ(events.emitted[0].second,
                R"({"libraryId":7,"libraryName":"Lib7","atStartup":true})");
    } else {
      EXPECT_TRUE(events.emitted.empty());
    }
  }
}

TEST_F(TargetsFixture, AMissAfterAHitStartsCountingAgain) {
  catalogue.add(1, "u1", "/sfx/a");
  present.erase("/sfx/a");
  pass(0);
  present.insert("/sfx/a");
  pass(1);
  present.erase("/sfx/a");
  // This is the second miss in total but only the first since the hit at 1, so nothing is written.
  pass(2);
  EXPECT_TRUE(catalogue.missing_writes.empty());
}

TEST_F(TargetsFixture, ReturningRootIsWrittenBackAndScannedWhole) {
  catalogue.add(7, "u7", "/sfx/a", "missing");
  // One successful query is enough to bring a missing root back. Nothing was seen while it was
  // away, so no folder list can be relied on and the scan covers everything.
  pass(100);
  EXPECT_EQ(catalogue.attached_writes, std::vector<std::uint32_t>{7});
  EXPECT_EQ(states[7].pending, (PendingWindow{100, 100}));
  EXPECT_FALSE(states[7].dirty_dirs);
  EXPECT_EQ(events.broadcasts.size(), 1u);
}

TEST_F(TargetsFixture, RootChangedMeanwhileIsNotMarkedMissing) {
  catalogue.add(1, "u1", "/gone");
  catalogue.roots[1] = "/elsewhere";  // the user rebound the root meanwhile
  pass(0);
  // The second miss would normally mark the root. Here the catalogue already holds another root,
  // so the library is neither suspended nor announced as missing.
  pass(1);
  EXPECT_FALSE(states[1].suspended);
  EXPECT_FALSE(states[1].engine);
  EXPECT_TRUE(events.emitted.empty());
}

TEST_F(TargetsFixture, FallbackAttachFailureSwitchesOffOrRetriesTheWrite) {
  catalogue.add(1, "u1", "/sfx/a");
  reg.fallback->refuse[1] = "inotify の監視数が上限に達しました (fs.inotify.max_user_watches を増やしてください)";
  // While the switch-off cannot be written, the state stays and carries the reason, so the next
  // pass can try again. The state goes once the write succeeds.
  catalogue.disable_fails = true;
  pass(0);
  ASSERT_TRUE(states.count(1));
  EXPECT_TRUE(states[1].pending_disable_reason);
  catalogue.disable_fails = false;
  pass(1);
  EXPECT_FALSE(states.count(1));
  ASSERT_FALSE(events.emitted.empty());
  EXPECT_EQ(events.emitted.back().first, "watch-auto-disabled");
}

TEST_F(TargetsFixture, FailSafeTripsOnTheFifthFailureWithinAMinute) {
  catalogue.add(1, "u1", "/sfx/a");
  pass(0);
  // Four failures are one short of the limit, so the library stays watched. An overflow loses
  // events, which is why a scan without a folder list is left pending.
  for (std::uint64_t t : {1000, 2000, 3000, 4000}) {
    handle_engine_error(ctx, states, reg.engines, 1, "IN_Q_OVERFLOW", t);
  }
  ASSERT_TRUE(states.count(1));
  EXPECT_TRUE(states[1].pending);
  EXPECT_FALSE(states[1].dirty_dirs);
  handle_engine_error(ctx, states, reg.engines, 1, "IN_Q_OVERFLOW", 61000);  // 1000 + 60000: counts
  EXPECT_FALSE(states.count(1));
  EXPECT_EQ(events.emitted.back().second, R"({"libraryId":1,"libraryName":"Lib1"})");
}

TEST_F(TargetsFixture, FailuresFurtherApartNeverTrip) {
  catalogue.add(1, "u1", "/sfx/a");
  pass(0);
  for (std::uint64_t t = 0; t < 10; ++t) {
    // Failures 20000 apart put at most four in a 60000 window, ends included: at 180000 those are
    // 120000, 140000, 160000 and 180000. The last call passes false, yet index_retry is still set
    // afterwards.
    record_batch_failure(ctx, states, reg.engines, 1, "boom", t * 20000, t % 2 == 0);
  }
  ASSERT_TRUE(states.count(1));
  EXPECT_TRUE(states[1].index_retry);
}

TEST_F(TargetsFixture, UnreadableListKeepsStatesAndStillRetriesSwitchOffs) {
  catalogue.add(1, "u1", "/sfx/a");
  pass(0);
  states[1].pending_disable_reason = "earlier";
  catalogue.list_fails = true;
  pass(1);
  // The state goes because the waiting switch-off was written, not because the list came back
  // unreadable. The recorded disable proves it.
  EXPECT_FALSE(states.count(1));
  EXPECT_EQ(catalogue.disables, std::vector<std::uint32_t>{1});
}

TEST_F(TargetsFixture, AFullOrFailingDiskOrADamagedCatalogueIsWaitedOutAndNeverSwitchesWatchingOff) {
  struct Case {
    std::string reason;
    bool disk_full;
    bool waited;  // out, rather than counted toward switching watching off
    bool catalogue = false;  // waited for the catalogue to be put back
  };
  const Case cases[] = {
      {"sqlite error: database or disk is full", true, true},
      {"索引の保存に失敗: No space left on device", true, true},
      {std::string("write failed: ") + std::strerror(EDQUOT), true, true},
      // What a library's database answers on a full data disk before any
      // write: the shared-memory file cannot grow.
      {"sqlite error: disk I/O error", false, true},
      {"sqlite error: unable to open database file", false, true},
      // A damaged catalogue is mended by putting it back, not by the watch.
      {"sqlite error: database disk image is malformed", false, true, true},
      {"sqlite error: file is not a database", false, true, true},
      // A failure of the watch's own work still counts.
      {"索引の更新に失敗: out of memory", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    EXPECT_EQ(is_disk_full_error(c.reason), c.disk_full);
    states.clear();
    catalogue.disables.clear();
    events.emitted.clear();
    catalogue.rows.clear();
    catalogue.add(1, "u1", "/sfx/a");
    pass(0);
    // Twenty failures within two seconds are far past the limit of five, so a library that
    // survives shows that its failures were not counted.
    for (std::uint64_t t = 1; t <= 20; ++t) {
      record_batch_failure(ctx, states, reg.engines, 1, c.reason, t * 100, true);
    }
    if (c.waited) {
      ASSERT_TRUE(states.count(1));
      // A full disk sets neither wait flag. Other storage errors set storage_wait, and a damaged
      // catalogue sets catalogue_wait instead.
      EXPECT_EQ(states[1].storage_wait, !c.disk_full && !c.catalogue);
      EXPECT_EQ(states[1].catalogue_wait, c.catalogue);
      EXPECT_TRUE(catalogue.disables.empty());
      EXPECT_TRUE(states[1].failure_times.empty());
      EXPECT_FALSE(states[1].pending_disable_reason);
      EXPECT_FALSE(states[1].pending) << "no immediate retry before it is mended";
      // The last failure came at 20 * 100 = 2000, so the retry time moves on with each failure
      // rather than staying fixed by the first.
      EXPECT_EQ(states[1].held_retry_at, 2000 + kDiskFullRetryMs);
      EXPECT_TRUE(states[1].index_retry);
      EXPECT_TRUE(states[1].engine) << "changes go on being seen";
    } else {
      EXPECT_FALSE(states.count(1));
      // The fifth failure, at 500, switches the library off. The fifteen calls after it find no
      // state and must not write a second disable.
      EXPECT_EQ(catalogue.disables, std::vector<std::uint32_t>{1});
    }
  }
}

}  // namespace
}  // namespace orvane::infra::watch
