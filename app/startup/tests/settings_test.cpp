/*
 * Runs watch_reconcile_minutes_from over stored texts: whole numbers are brought into 1 to 180,
 * the rest give 15.
 */
#include "startup/settings.h"

#include <gtest/gtest.h>

namespace orvane::startup {
namespace {

TEST(StartupSettings, WatchReconcileMinutesAreClampedOrDefault) {
  struct Case {
    std::optional<std::string> value;
    std::uint32_t want;
  };
  // 4294967295 fits 32 bits and is clamped to 180; 4294967296 does not fit and gives 15.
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

}  // namespace
}  // namespace orvane::startup
