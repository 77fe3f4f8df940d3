// Old launch options translated into commands, and the range and seconds texts.
#include "cli/launch_options.h"

#include <gtest/gtest.h>

namespace orvane::cli {
namespace {

// Covers the text conversions behind old launch options: a range in seconds parsed to
// milliseconds, milliseconds written back as seconds, and an old option list turned into command
// arguments. A range inside a translated list comes out normalised, so "12.50-" becomes "12.5-".
TEST(LaunchOptions, RangeText) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> start, end;
  };
  // "1e-3-2" must split at its second hyphen: 1e-3 s is 1 ms and 2 s is 2000 ms. Half a
  // millisecond (0.0005) rounds up to 1.
  const Case cases[] = {{"1.5-3", 1500, 3000}, {"1.5-", 1500, std::nullopt}, {"2", 2000, std::nullopt},
                        {"0.0005-1", 1, 1000}, {"1e-3-2", 1, 2000},          {" .5 - 1e3", 500, 1000000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parse_range_text(c.text);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->start_ms, c.start);
    EXPECT_EQ(r->end_ms, c.end);
  }
  // The error is the refused text itself, unchanged, even when it is empty.
  for (std::string bad : {"-1-2", "abc", "", "nan", "1-x"}) {
    auto r = parse_range_text(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), bad);
  }
}

TEST(LaunchOptions, SecondsText) {
  // Trailing zeros go but inner ones stay: 12050 ms is "12.05", 12005 ms "12.005".
  const std::pair<std::uint64_t, std::string> cases[] = {{0, "0"},        {1, "0.001"},      {60000, "60"},
                                                         {12500, "12.5"}, {12050, "12.05"}, {12005, "12.005"}, {500, "0.5"}};
  for (const auto& [ms, text] : cases) EXPECT_EQ(seconds_text(ms), text) << ms;
}

TEST(LaunchOptions, Translations) {
  auto t = translate_launch_options({"--find-similar", "/a.wav", "--range", "12.50-", "--delete-source-after-scratch-add"});
  ASSERT_TRUE(t && *t);
  EXPECT_EQ((*t)->args, (std::vector<std::string>{"show", "similar", "/a.wav", "--range", "12.5-", "--delete-source"}));
  EXPECT_EQ((*t)->note.rfind("note: --find-similar ... --delete-source-after-scratch-add is an old form", 0), 0u);
  EXPECT_EQ((*translate_launch_options({"--probe-audio", "x.wav"}))->args, (std::vector<std::string>{"probe", "files", "x.wav"}));
  // Success holding no translation: these arguments are already a command, not an error.
  EXPECT_FALSE(*translate_launch_options({"get", "status"}));
  EXPECT_EQ(translate_launch_options({"--find-similar", "/a.wav", "--range", "abc"}).error(),
            "--range expects <start>-<end> in seconds (e.g. 12.5-14.0 or 12.5-), got: abc");
  EXPECT_EQ(translate_launch_options({"--show-in-library"}).error(), "--show-in-library requires --show-in-library <file>");
}

}  // namespace
}  // namespace orvane::cli
