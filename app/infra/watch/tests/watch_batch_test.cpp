/*
 * Runs watch batches against fakes and checks what each one reports, which steps it takes and what
 * it leaves behind. A test scripts the fake syncer's answer, sends a BatchInput through
 * run_watch_batch, usually by way of the fixture's run(), and then reads the outcome and the calls
 * the fakes recorded. The fakes keep their state between runs inside one test, so a test with
 * several batches has to reset or restore whatever the next one depends on.
 */
#include "watch/watch_batch.h"

#include <gtest/gtest.h>

#include "watch_fakes.h"

namespace orvane::infra::watch {
namespace {

// ctx points at the sibling fakes, so a test can change one between runs and the next batch sees
// the change.
struct BatchFixture : ::testing::Test {
  fakes::Catalogue catalogue;
  fakes::Events events;
  fakes::Registry reg;
  fakes::Syncer syncer;
  fakes::Index index;
  FairGate gate;
  WatchContext ctx;
  BatchFixture() {
    catalogue.add(3, "u3", "/sfx");
    ctx.catalogue = &catalogue;
    ctx.events = &events;
    ctx.syncer = &syncer;
    ctx.index = &index;
    ctx.coordinator = scan::ScanCoordinator::create();
    ctx.write_gate = &gate;
  }
  // Without dirs the batch synchronises in full; with a set it is limited to those folders. The
  // claim is checked after every run, so an early return or a failure that kept library 3 claimed
  // fails the test too.
  BatchResult run(std::optional<std::set<std::string>> dirs = std::nullopt, bool retry = false) {
    BatchInput in{3, std::move(dirs), WatchEngineKind::Fallback, "u3", retry};
    auto r = run_watch_batch(ctx, reg.engines, in);
    EXPECT_FALSE(ctx.coordinator->is_library_scan_busy(3)) << "claim must be released";
    return r;
  }
};

WatchSyncCounts counts(std::uint32_t total, std::uint32_t reused, std::uint32_t removed = 0,
                       std::uint32_t to_analyze = 0, std::uint32_t analyzed = 0) {
  WatchSyncCounts c;
  c.total = total;
  c.reused = reused;
  c.removed = removed;
  c.to_analyze = to_analyze;
  c.analyzed = analyzed;
  return c;
}

TEST_F(BatchFixture, AddedFileInADirtyFolderUpdatesTheIndexIncrementally) {
  syncer.answer = counts(5, 4, 0, 1, 1);
  auto r = run(std::set<std::string>{"sub"});
  EXPECT_EQ(r.outcome, BatchOutcome::Done);
  EXPECT_TRUE(r.dirs_mode);
  EXPECT_EQ(syncer.calls, std::vector<std::string>{"dirs:1"});
  EXPECT_EQ(index.calls, (std::vector<std::string>{"incremental", "compose", "prune"}));
  // An addition announces a single domain, where a removal announces five.
  EXPECT_EQ(events.broadcasts, (std::vector<std::vector<std::string>>{{"libraries"}}));
  EXPECT_EQ(events.refreshed, std::vector<std::uint32_t>{3});
  EXPECT_TRUE(r.notified);
  EXPECT_FALSE(r.parse_failures);
}

TEST_F(BatchFixture, RemovalTellsEveryDomain) {
  // Four files, all reused, would count as unchanged; the one removal alone makes this batch a
  // change.
  syncer.answer = counts(4, 4, 1);
  auto r = run();
  EXPECT_EQ(r.outcome, BatchOutcome::Done);
  EXPECT_EQ(syncer.calls, std::vector<std::string>{"full"});
  ASSERT_EQ(events.broadcasts.size(), 1u);
  EXPECT_EQ(events.broadcasts[0].size(), 5u);
}

TEST_F(BatchFixture, NothingChangedMeansNoIndexWorkAndNoNotification) {
  syncer.answer = counts(4, 4);
  auto r = run();
  EXPECT_EQ(r.outcome, BatchOutcome::Done);
  // Pruning does not depend on a change, so it is the one index step still expected here.
  EXPECT_EQ(index.calls, std::vector<std::string>{"prune"});
  EXPECT_FALSE(r.notified);
  EXPECT_TRUE(events.broadcasts.empty());
}

TEST_F(BatchFixture, IndexRetryUpdatesEvenWithoutChanges) {
  // Same counts as an unchanged library, so only the retry flag can cause the index work.
  syncer.answer = counts(4, 4);
  auto r = run(std::nullopt, true);
  EXPECT_TRUE(r.notified);
  EXPECT_EQ(index.calls.front(), "incremental");
}

TEST_F(BatchFixture, ParseFailuresAreReported) {
  // Two files needed analysis and only one got it, which is what raises parse_failures.
  syncer.answer = counts(2, 0, 0, 2, 1);
  EXPECT_TRUE(run().parse_failures);
}

TEST_F(BatchFixture, IndexFallbackChain) {
  struct Case {
    const char* name;
    std::set<std::string> failing;
    std::vector<std::string> calls;
    BatchOutcome outcome;
  };
  // Each failure moves on to a heavier step: incremental, then save_all, then rebuild. A failed
  // compose goes straight to rebuild. In the third case save_all fails again after a successful
  // rebuild and the outcome is still Done; only a failed rebuild gives IndexFailed, and then prune
  // is not reached.
  const Case cases[] = {
      {"incremental fails, full save works", {"incremental"},
       {"incremental", "save_all", "compose", "prune"}, BatchOutcome::Done},
      {"compose fails after incremental", {"compose"},
       {"incremental", "compose", "rebuild", "save_all", "prune"}, BatchOutcome::Done},
      {"full save fails too", {"incremental", "save_all"},
       {"incremental", "save_all", "rebuild", "save_all", "prune"}, BatchOutcome::Done},
      {"rebuild fails", {"incremental", "save_all", "rebuild"},
       {"incremental", "save_all", "rebuild"}, BatchOutcome::IndexFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    index.calls.clear();
    index.failing = c.failing;
    // Three files with two reused means one changed, without which the index steps would be
    // skipped.
    syncer.answer = counts(3, 2);
    auto r = run();
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(index.calls, c.calls);
    if (c.outcome == BatchOutcome::IndexFailed) {
      EXPECT_EQ(r.reason, "full rebuild にも失敗: rebuild failed");
    }
  }
}

TEST_F(BatchFixture, SyncFailuresMapToOutcomes) {
  struct Case {
    const char* name;
    SyncFailure::Kind kind;
    bool dirs;
    BatchOutcome outcome;
    std::string reason = "why";
  };
  // The kind alone does not decide the outcome: Failed with the reason "why" stays Failed, while
  // Failed with a "database is locked" reason becomes Busy, for a scoped and a full run alike.
  const Case cases[] = {
      {"cancel", SyncFailure::Kind::Cancelled, false, BatchOutcome::Busy},
      {"scoped listing incomplete", SyncFailure::Kind::Escalate, true, BatchOutcome::Escalate},
      {"full walk incomplete", SyncFailure::Kind::Failed, false, BatchOutcome::Failed},
      {"removal held for confirmation", SyncFailure::Kind::Held, true, BatchOutcome::Held},
      // Pending changes kept for the next batch, not a failure of watching.
      {"catalogue held by another program", SyncFailure::Kind::Failed, true, BatchOutcome::Busy,
       "sqlite error: database is locked (libs/0a1b2c3d-0000-4000-8000-000000000001/meta.db)"},
      {"core.db held by another program", SyncFailure::Kind::Failed, false, BatchOutcome::Busy,
       "sqlite error: database is locked (core.db)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    syncer.answer = unexpected(SyncFailure{c.kind, c.reason});
    auto r = run(c.dirs ? std::optional(std::set<std::string>{"a"}) : std::nullopt);
    EXPECT_EQ(r.outcome, c.outcome);
  }
}

TEST_F(BatchFixture, GoneBusyAndFailedBeforeSynchronising) {
  // Each of the three Gone causes is set up alone: a different uuid under the same id, no uuid at
  // all, then the right uuid with watching switched off.
  catalogue.uuids[3] = "other";
  EXPECT_EQ(run().outcome, BatchOutcome::Gone);
  catalogue.uuids.erase(3);
  EXPECT_EQ(run().outcome, BatchOutcome::Gone);
  catalogue.uuids[3] = "u3";
  catalogue.watch_off.insert(3);
  EXPECT_EQ(run().outcome, BatchOutcome::Gone);
  catalogue.watch_off.clear();

  auto manual = ctx.coordinator->claim_library_scan(3);
  // Calls run_watch_batch directly because run() expects the library to be unclaimed afterwards,
  // and here the test itself still holds the claim.
  BatchInput in{3, std::nullopt, std::nullopt, "u3", false};
  EXPECT_EQ(run_watch_batch(ctx, reg.engines, in).outcome, BatchOutcome::Busy);
  ctx.coordinator->release_library_scan(3);

  // The lock is held by the thread that runs the batch, so a batch that waited for it without
  // limit would never return.
  gate.lock();  // an MCP mutation holds the write side
  EXPECT_EQ(run().outcome, BatchOutcome::Busy);
  gate.unlock();
  EXPECT_TRUE(syncer.calls.empty());

  ctx.index = nullptr;
  EXPECT_EQ(run().outcome, BatchOutcome::Busy);
}

TEST_F(BatchFixture, HoldsNoReadSideOfTheWriteGateWhileSynchronising) {
  // The synchronisation takes the read side itself; a second read hold in the
  // same chain would deadlock behind a waiting writer.
  bool writer_could_enter = false;
  // The fake syncer calls this on the batch's own thread in the middle of the synchronisation. The
  // flag starts false, so the test also fails if the syncer is never reached. The lock is given
  // back at once to leave the gate free for the rest of the batch.
  syncer.during = [&] {
    writer_could_enter = gate.try_lock();
    if (writer_could_enter) gate.unlock();
  };
  syncer.answer = counts(1, 1);
  run();
  EXPECT_TRUE(writer_could_enter);
}

}  // namespace
}  // namespace orvane::infra::watch
