// Progress records are numbered as they are made, on whichever thread: the
// window keeps to those numbers, so an earlier record that arrives late does
// not undo a later one.
#include "domain_similarity/progress_event.h"
#include "domain_similarity/progress_ledger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace orvane::domain::similarity {
namespace {

TEST(ProgressEvent, EveryRecordCarriesTheNumberOfWhenItWasMade) {
  const std::vector<ProgressPayload> made = {
      ProgressPayload::pending_lamp(0, 7), ProgressPayload::run(0, 0, 6, true, std::nullopt, 0),
      ProgressPayload::run(0, 6, 6, false, std::nullopt, 1), ProgressPayload::cleared(0)};
  for (std::size_t i = 1; i < made.size(); ++i) EXPECT_LT(made[i - 1].seq, made[i].seq) << i;
  const json::Json told = progress_json(made[2]);
  EXPECT_EQ(told["seq"], made[2].seq);
  EXPECT_EQ(told["active"], false);
  // A copy is the same record: it keeps its number.
  const ProgressPayload copy = made[1];
  EXPECT_EQ(copy.seq, made[1].seq);
}

TEST(ProgressEvent, RecordsMadeOnManyThreadsAreNumberedOnceEach) {
  constexpr int kThreads = 4;
  constexpr int kEach = 500;
  std::vector<std::vector<std::uint64_t>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&seen, t] {
      for (int i = 0; i < kEach; ++i) seen[t].push_back(ProgressPayload::run(1, i, kEach, true, std::nullopt, 0).seq);
    });
  }
  for (auto& t : threads) t.join();
  std::vector<std::uint64_t> all;
  for (const auto& s : seen) {
    EXPECT_TRUE(std::is_sorted(s.begin(), s.end())) << "one thread's records rise";
    all.insert(all.end(), s.begin(), s.end());
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "no number given twice";
}

}  // namespace
}  // namespace orvane::domain::similarity

namespace orvane::domain::similarity {
namespace {

// A window that listens late reads what the records told, part by part: the
// newest record of each part is kept, whichever order they came in, and a
// record that told a later part does not push out the run that ended.
TEST(ProgressLedger, KeepsTheNewestRecordOfEachPartOfEveryLamp) {
  ProgressPayload pending = ProgressPayload::pending_lamp(1, 3);
  ProgressPayload started = ProgressPayload::run(1, 0, 3, true, std::nullopt, 0);
  ProgressPayload ended = ProgressPayload::run(1, 3, 3, false, std::nullopt, 1, 0, 2, "database or disk is full");
  ProgressPayload counts = ProgressPayload::cleared(1);
  counts.absent = 2;
  counts.counts_only = true;
  ProgressPayload scratch_run = ProgressPayload::run(0, 1, 1, false, std::nullopt, 1);
  ProgressPayload scratch_lamp = ProgressPayload::cleared(0);
  scratch_lamp.failed = 2;
  scratch_lamp.lamp_only = true;
  ProgressPayload stale = ProgressPayload::run(1, 1, 3, true, std::nullopt, 0);
  stale.seq = started.seq;  // made before the run ended, heard after it

  ProgressLedger ledger;
  for (const auto& r : {pending, started, ended, counts, scratch_run, scratch_lamp, stale}) ledger.remember(r);
  std::vector<std::pair<std::uint32_t, std::uint64_t>> kept;
  for (const auto& r : ledger.records()) kept.emplace_back(r.library_id, r.seq);
  const std::vector<std::pair<std::uint32_t, std::uint64_t>> want = {
      {1, ended.seq}, {1, counts.seq}, {0, scratch_run.seq}, {0, scratch_lamp.seq}};
  EXPECT_EQ(kept, want);
  EXPECT_EQ(progress_json(ended)["storeError"], "database or disk is full");
  // The next run's start clears what the database refused; so does nothing else.
  ledger.remember(counts);
  ProgressPayload next = ProgressPayload::run(1, 0, 3, true, std::nullopt, 0);
  EXPECT_FALSE(progress_json(next).contains("unstored"));
  EXPECT_EQ(ledgered_progress_json(ledger, next)["active"], true);
  EXPECT_EQ(ledger.records().back().seq, next.seq) << "what is sent is kept";
}

}  // namespace
}  // namespace orvane::domain::similarity

namespace orvane::domain::similarity {
namespace {

// A similar search reads from the ledger what the lamp says of results the
// database would not take: the words of the newest record that told it, per
// library and for Scratch, until the next run's start clears them.
TEST(ProgressLedger, TellsTheWordsOfResultsTheDatabaseWouldNotTakeUntilTheNextRunStarts) {
  ProgressLedger ledger;
  EXPECT_EQ(ledger.unstored_error(1), std::nullopt);
  ledger.remember(ProgressPayload::run(1, 0, 3, true, std::nullopt, 0));
  ledger.remember(ProgressPayload::run(1, 1, 3, true, std::nullopt, 0, 0, 1, "database or disk is full"));
  ledger.remember(ProgressPayload::run(0, 1, 1, false, std::nullopt, 0, 0, 1, "disk I/O error"));
  EXPECT_EQ(ledger.unstored_error(1), "database or disk is full");
  EXPECT_EQ(ledger.unstored_error(0), "disk I/O error");
  EXPECT_EQ(ledger.unstored_error(2), std::nullopt) << "another library's lamp says nothing of it";

  // Held-back counts and a pending lamp say nothing of it; the next run's start does.
  ProgressPayload counts = ProgressPayload::cleared(1);
  counts.absent = 1;
  counts.counts_only = true;
  ledger.remember(counts);
  ledger.remember(ProgressPayload::pending_lamp(1, 2));
  EXPECT_EQ(ledger.unstored_error(1), "database or disk is full");
  ledger.remember(ProgressPayload::run(1, 0, 2, true, std::nullopt, 0));
  EXPECT_EQ(ledger.unstored_error(1), std::nullopt);
  EXPECT_EQ(ledger.unstored_error(0), "disk I/O error");
}

}  // namespace
}  // namespace orvane::domain::similarity
