// The analysis governor on an injected clock: idle from start-up, playback,
// scans and similar-segment work.
#include "domain_similarity/governor.h"

#include <gtest/gtest.h>

#include <thread>

#include "infra_models/embedding_pool.h"

namespace orvane::domain::similarity {
namespace {

// Asks analysis_governor for its thread count on a clock the tests set by hand, so the 45-second
// idle wait needs no sleeping. The state keeps the wait between calls, so the order of clock
// changes and ask() calls matters. Its clock captures this, so a Clocked must stay where it was
// made, and now is declared before state to be initialised first.
struct Clocked {
  std::uint64_t now = 0;
  GovernorState state{6, [this] { return now; }};
  PlaybackActivity playback;
  bool scanning = false;
  std::uint32_t ask() { return analysis_governor(&state, &playback, [this] { return scanning; }); }
};

TEST(Governor, IdleFromStartUpReachesFullParallelismAfter45Seconds) {
  Clocked g;
  EXPECT_EQ(g.ask(), 1u);
  g.now = 44999;
  EXPECT_EQ(g.ask(), 1u);
  g.now = 45000;
  EXPECT_EQ(g.ask(), 6u);
  g.now = 90000;
  EXPECT_EQ(g.ask(), 6u);
}

TEST(Governor, PlaybackAndScansHoldItBackAndRestartTheWait) {
  Clocked g;
  g.now = 50000;
  ASSERT_EQ(g.ask(), 6u);
  // A sound started and stopped between two calls: the counter moved.
  g.playback.changes += 2;
  // playing is false again, so only the counter gives the sound away. This call restarts the wait
  // at 50000, which then ends at 50000 + 45000 = 95000.
  EXPECT_EQ(g.ask(), 1u);
  g.now = 94999;
  EXPECT_EQ(g.ask(), 1u);
  g.now = 95000;
  EXPECT_EQ(g.ask(), 6u);
  g.playback.playing = true;
  g.now = 200000;
  EXPECT_EQ(g.ask(), 1u) << "playing";
  g.playback.playing = false;
  g.scanning = true;
  g.now = 300000;
  EXPECT_EQ(g.ask(), 1u) << "scanning";
  g.scanning = false;
  // The scan was last seen by the call at 300000, so full parallelism returns at 345000.
  g.now = 345000;
  EXPECT_EQ(g.ask(), 6u);
}

TEST(Governor, SegmentWorkAllowsOneThread) {
  Clocked g;
  g.now = 60000;
  ASSERT_EQ(g.ask(), 6u);
  g.state.segment_work() += 1;
  EXPECT_EQ(g.ask(), 1u);
  g.state.segment_work() -= 1;
  // Unlike playback and scans, segment work does not restart the wait: the clock has not moved,
  // yet all 6 threads are allowed at once.
  EXPECT_EQ(g.ask(), 6u);
}

TEST(Governor, WithoutStateTheProcessorDefault) {
  // Without a state there is no idle time to judge by, so the answer comes from the processor
  // count alone.
  const std::uint32_t n = analysis_governor(nullptr, nullptr, {});
  EXPECT_EQ(n, infra::models::quarter_pool_size(std::thread::hardware_concurrency()));
}

}  // namespace
}  // namespace orvane::domain::similarity
