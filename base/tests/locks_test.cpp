/*
 * Checks a mutex that remembers when its holder left by an exception, and a gate that readers
 * share and writers hold alone. The mutex tests run on one thread and look at the poison flag
 * between short guard scopes. The gate tests run real threads that report through atomics, joined
 * under a deadline so that a lock that never opens fails the test instead of hanging it.
 */
#include <gtest/gtest.h>

#include <memory>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/fair_gate.h"
#include "base/poisonable_mutex.h"

#include "test_support/deadline.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

TEST(PoisonableMutex, AHolderThatThrowsPoisonsTheLock) {
  PoisonableMutex<int> counter(0);
  {
    auto guard = counter.lock();
    ASSERT_TRUE(guard);
    **guard = 1;
  }
  EXPECT_FALSE(counter.is_poisoned());

  // The throw unwinds through the live guard after the value has become 2. The change is kept and
  // the lock is marked, so a plain lock() refuses from then on.
  try {
    auto guard = counter.lock();
    **guard = 2;
    throw std::runtime_error("holder failed half-way");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(counter.is_poisoned());
  EXPECT_FALSE(counter.lock());
  // Callers that log and go on still reach the value.
  EXPECT_EQ(*counter.lock_ignoring_poison(), 2);
}

TEST(PoisonableMutex, ExplicitPoisonWithoutThrowing) {
  PoisonableMutex<int> value(0);
  {
    auto guard = value.lock();
    guard->poison_for_tests();
  }
  EXPECT_FALSE(value.lock());
  value.clear_poison_for_tests();
  EXPECT_TRUE(value.lock());
}

TEST(FairGate, WaitingWriterGoesBeforeLaterReaders) {
  FairGate gate;
  // This share keeps the writer waiting until the test thread gives it up below.
  gate.lock_shared();  // a reader is inside

  std::atomic<bool> writer_done{false};
  std::atomic<bool> late_reader_in{false};
  std::atomic<bool> writer_saw_late_reader{false};
  orvane::testing::DeadlineThread writer([&] {
    gate.lock();
    writer_saw_late_reader = late_reader_in.load();
    writer_done = true;
    gate.unlock();
  });
  // The writer is waiting once new readers are refused.
  const auto deadline = std::chrono::steady_clock::now() + orvane::testing::kConcurrencyDeadline;
  // Success here means the writer is not queued yet. Each share taken must be given back at once,
  // or it would still keep the writer out after the first reader leaves.
  while (gate.try_lock_shared()) {
    gate.unlock_shared();
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "a waiting writer must block new readers";
    std::this_thread::yield();
  }
  orvane::testing::DeadlineThread late_reader([&] {
    gate.lock_shared();
    late_reader_in = true;
    gate.unlock_shared();
  });
  // Not for ordering: the late reader may only enter after the writer however
  // long this lasts.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(late_reader_in.load());
  // Must come before the joins: the writer waits for this share, and the late reader waits for the
  // writer.
  gate.unlock_shared();
  writer.join_within("the writer never got the gate after the reader left");
  late_reader.join_within("the late reader never got the gate after the writer left");
  EXPECT_TRUE(writer_done.load());
  EXPECT_FALSE(writer_saw_late_reader.load());
}

TEST(FairGate, ReadersShareAndWritersExclude) {
  FairGate gate;
  std::atomic<int> inside{0};
  std::atomic<int> max_inside{0};
  std::atomic<bool> overlap{false};
  std::vector<std::unique_ptr<orvane::testing::DeadlineThread>> threads;
  for (int t = 0; t < 8; ++t) {
    threads.push_back(std::make_unique<orvane::testing::DeadlineThread>([&, t] {
      for (int i = 0; i < 200; ++i) {
        // Spreads the writers out: with 200 rounds each, every thread writes in 40 of them and
        // reads in the other 160.
        if ((t + i) % 5 == 0) {
          ExclusiveGateGuard w(gate);
          // A writer weighs 100, more than the eight threads could add up to as readers. A nonzero
          // count on entry means somebody else is inside, and a reader that sees 100 or more has
          // met a writer.
          if (inside.fetch_add(100) != 0) overlap = true;
          inside.fetch_sub(100);
        } else {
          SharedGateGuard r(gate);
          int now = inside.fetch_add(1) + 1;
          if (now >= 100) overlap = true;
          int seen = max_inside.load();
          while (now > seen && !max_inside.compare_exchange_weak(seen, now)) {
          }
          inside.fetch_sub(1);
        }
      }
    }));
  }
  for (auto& t : threads) t->join_within("readers and writers never all got through the gate");
  EXPECT_FALSE(overlap.load());
}

}  // namespace
}  // namespace orvane
