/*
 * Checks how a filter text is parsed and how the parsed filter decides whether a level and target
 * pass. A text is a comma-separated list holding a bare default level and target=level pairs, and
 * the longest target that is a prefix of the event's target wins. The last test goes one step
 * further back, to how environment values select the console's filter.
 */
#include "base/log_filter.h"

#include <gtest/gtest.h>

#include "base/logging.h"

namespace orvane::logging {
namespace {

// The match is on text, not on :: segments, which is why orvane::scratchpad gets through on a
// shorter directive.
TEST(LogFilter, LongestMatchingTargetDecides) {
  auto filter = LogFilter::parse(kFileFilter);
  ASSERT_TRUE(filter) << filter.error();
  struct Case {
    const char* name;
    Level level;
    const char* target;
    bool passes;
  };
  const Case cases[] = {
      {"default warn passes warn", Level::Warn, "orvane::renderer", true},
      {"default warn stops info", Level::Info, "orvane::renderer", false},
      {"named target lets info in", Level::Info, "orvane::locate", true},
      {"plain prefix covers scratch_cli", Level::Info, "orvane::scratch_cli", true},
      {"prefix is textual", Level::Info, "orvane::scratchpad", true},
      {"debug still stopped", Level::Debug, "orvane::mcp::transport", false},
      {"error always passes", Level::Error, "anything", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(filter->passes(c.level, c.target), c.passes);
  }
}

TEST(LogFilter, LongerDirectiveOverridesShorter) {
  // All three directives fit orvane::infra::database; the longest sets it to warn, so info is
  // stopped there although both shorter ones would pass it.
  auto filter = LogFilter::parse("info,orvane::infra=debug,orvane::infra::database=warn");
  ASSERT_TRUE(filter);
  EXPECT_TRUE(filter->passes(Level::Debug, "orvane::infra::watch"));
  EXPECT_FALSE(filter->passes(Level::Info, "orvane::infra::database"));
  // The loosest level of any directive, even though it holds for one subtree.
  EXPECT_EQ(filter->most_verbose(), Level::Debug);
}

TEST(LogFilter, RefusesUnknownLevels) {
  EXPECT_FALSE(LogFilter::parse("loud"));
  EXPECT_FALSE(LogFilter::parse("orvane::x=chatty"));
  // An equals sign with nothing before it is an error, not a default level.
  EXPECT_FALSE(LogFilter::parse("=info"));
  EXPECT_TRUE(LogFilter::parse("off"));
}

TEST(ConsoleFilter, EnvironmentChoosesTheFilter) {
  struct Case {
    const char* name;
    LogEnvironment env;
    Level level;
    const char* target;
    bool passes;
    // Whether a diagnostic text is expected.
    bool diag;
  };
  const Case cases[] = {
      {"plain info", {"", "", ""}, Level::Debug, "orvane::infra::database", false, false},
      {"perf 1 turns on database debug", {"", "1", ""}, Level::Debug, "orvane::infra::database", true, false},
      {"perf true has no effect", {"", "true", ""}, Level::Debug, "orvane::infra::database", false, false},
      {"variable replaces", {"trace", "1", ""}, Level::Trace, "orvane::x", true, false},
      {"bad variable falls back to info", {"orvane=zzz", "", ""}, Level::Info, "orvane::x", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string diag;
    // A filter comes back even when the variable cannot be parsed; the failure shows in diag
    // alone.
    LogFilter filter = console_filter(c.env, diag);
    EXPECT_EQ(filter.passes(c.level, c.target), c.passes);
    EXPECT_EQ(!diag.empty(), c.diag) << diag;
    if (c.diag) {
      EXPECT_TRUE(diag.starts_with("[logging] ")) << diag;
    }
  }
}

}  // namespace
}  // namespace orvane::logging
