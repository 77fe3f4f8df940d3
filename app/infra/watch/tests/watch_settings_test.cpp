/*
 * Checks how watcher settings are read from environment variables, using a map in place of the
 * real environment. The tests cover which override values are accepted, what is used when one is
 * refused, and the order of the resulting log lines.
 */
#include "watch/watch_settings.h"

#include <gtest/gtest.h>

#include <map>

#include "test_support/log_capture.h"

namespace orvane::infra::watch {
namespace {

EnvLookup env_of(std::map<std::string, std::string> vars) {
  // The map is captured by value, so the lookup stays usable after the temporary passed in is
  // gone. An unset name gives nullopt, which keeps it distinct from a variable set to "".
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(WatcherSettings, TimingsNeedTheOverrideSwitchAndAStrictNumber) {
  struct Case {
    const char* name;
    std::optional<std::string> sw;
    std::string value;
    std::uint64_t want;
  };
  // 1500 is the value kept whenever the override is refused. The switch has to be exactly "1". The
  // number has to be positive and fit 64 bits: 99999999999999999999 is above 18446744073709551615.
  // A leading plus is accepted, a leading space is not.
  const Case cases[] = {
      {"no switch", std::nullopt, "300", 1500}, {"switch on", "1", "300", 300},
      {"switch true", "true", "300", 1500},     {"switch with space", " 1", "300", 1500},
      {"zero", "1", "0", 1500},                 {"empty", "1", "", 1500},
      {"negative", "1", "-5", 1500},            {"exponent", "1", "1e3", 1500},
      {"leading space", "1", " 300", 1500},     {"overflow", "1", "99999999999999999999", 1500},
      {"plus", "1", "+300", 300},               {"lone plus", "1", "+", 1500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> vars{{"ORVANE_WATCH_DEBOUNCE_MS", c.value}};
    if (c.sw) vars["ORVANE_ALLOW_TEST_PROFILE_OVERRIDE"] = *c.sw;
    EXPECT_EQ(WatcherSettings::from_env(env_of(vars)).debounce_ms, c.want);
  }
}

TEST(WatcherSettings, PollFloorForcedEngineAndReconcileInterval) {
  auto s = WatcherSettings::from_env(env_of({{"ORVANE_ALLOW_TEST_PROFILE_OVERRIDE", "1"},
                                             {"ORVANE_WATCH_USN_POLL_MS", "50"},
                                             {"ORVANE_WATCH_FORCE_ENGINE", "fallback"}}));
  // The requested 50 is raised to the floor of 100 rather than refused.
  EXPECT_EQ(s.usn_poll_ms, 100u);
  EXPECT_EQ(s.forced_engine, WatchEngineKind::Fallback);
  // Engine names are matched by case, so "USN" forces nothing. The lower-case "usn" further down
  // is ignored because the switch is not set.
  EXPECT_FALSE(WatcherSettings::from_env(env_of({{"ORVANE_ALLOW_TEST_PROFILE_OVERRIDE", "1"},
                                                 {"ORVANE_WATCH_FORCE_ENGINE", "USN"}}))
                   .forced_engine);
  EXPECT_FALSE(WatcherSettings::from_env(env_of({{"ORVANE_WATCH_FORCE_ENGINE", "usn"}})).forced_engine);
  // The second value replaces the first only while the first is still the default, and a second
  // value of 0 leaves the default in place.
  EXPECT_EQ(effective_reconcile_ms(kDefaultReconcileMs, 1800000), 1800000u);
  EXPECT_EQ(effective_reconcile_ms(kDefaultReconcileMs, 0), kDefaultReconcileMs);
  EXPECT_EQ(effective_reconcile_ms(60000, 1800000), 60000u);
}


// The loop's start comes after what the quiet timings had to say and before
// the warnings of the poll timing and the forced engine.
TEST(WatcherSettings, TheStartLineStandsBetweenTheQuietTimingsAndTheRest) {
  // Capture has to begin before from_env, which writes the lines. The override switch is unset, so
  // all three variables are turned down with a message.
  orvane::testing::LogCapture log("info");
  (void)WatcherSettings::from_env(env_of({{"ORVANE_WATCH_DEBOUNCE_MS", "300"},
                                          {"ORVANE_WATCH_USN_POLL_MS", "300"},
                                          {"ORVANE_WATCH_FORCE_ENGINE", "fallback"}}));
  const std::string& text = log.text();
  const auto timing = text.find("watch デバウンス override は");
  const auto start = text.find("library watcher 起動 (reconcile 待ち)");
  // Both timings log the same words, so the poll message is found by searching on from just past
  // the first match.
  const auto poll = text.find("watch デバウンス override は", timing + 1);
  const auto forced = text.find("ORVANE_WATCH_FORCE_ENGINE は");
  // Only the last position needs its own check. npos is the largest value, so if an earlier line
  // were absent, the comparison with its successor would fail.
  ASSERT_NE(forced, std::string::npos) << text;
  EXPECT_LT(timing, start) << text;
  EXPECT_LT(start, poll) << text;
  EXPECT_LT(poll, forced) << text;
  EXPECT_EQ(log.count("library watcher 起動"), 1u);
  // The start line shows the quiet time in effect, 1500, not the refused 300.
  EXPECT_NE(text.find("quiet_ms=1500 max_wait_ms=10000"), std::string::npos) << text;
}

}  // namespace
}  // namespace orvane::infra::watch
