#include "startup/settings.h"

#include <gtest/gtest.h>

namespace orvane::startup {
namespace {

TEST(StartupSettings, OpIndexIsOnOnlyForExactlyOne) {
  EXPECT_TRUE(op_index_enabled_from("1"));
  for (const char* v : {"true", "01", " 1", "0", "1 ", ""}) {
    SCOPED_TRACE(v);
    EXPECT_FALSE(op_index_enabled_from(std::string(v)));
  }
  EXPECT_FALSE(op_index_enabled_from(std::nullopt));
}

TEST(StartupSettings, WatchReconcileMinutesAreClampedOrDefault) {
  struct Case {
    std::optional<std::string> value;
    std::uint32_t want;
  };
  const Case cases[] = {
      {"30", 30},  {"+30", 30},          {"0", 1},           {"181", 180}, {"4294967295", 180},
      {"4294967296", 15}, {"-5", 15},    {" 30", 15},        {"", 15},     {"+", 15},
      {"3O", 15},  {std::nullopt, 15},   {"180", 180},       {"1", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("<none>"));
    EXPECT_EQ(watch_reconcile_minutes_from(c.value), c.want);
  }
}

TEST(StartupSettings, AnalysisWorkerCountsFollowTheProcessorCount) {
  struct Case {
    unsigned processors;
    bool test_profile;
    unsigned base, max;
  };
  const Case cases[] = {{2, false, 1, 1}, {8, false, 2, 4}, {32, false, 4, 8},
                        {32, true, 4, 4}, {0, false, 1, 1}, {64, false, 4, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.processors);
    auto got = analysis_worker_counts(c.processors, c.test_profile);
    EXPECT_EQ(got.base_workers, c.base);
    EXPECT_EQ(got.max_workers, c.max);
  }
}

}  // namespace
}  // namespace orvane::startup
