// The activity ring: its capacity and the cut of long details.
#include "mcp/monitor.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane::mcp {
namespace {

// `n` copies of one character given as its UTF-8 bytes.
std::string repeat(std::string_view ch, std::size_t n) {
  std::string out;
  // Whole byte sequences are appended, so n counts characters: 200 copies of a three-byte
  // character give 600 bytes.
  for (std::size_t i = 0; i < n; ++i) out += ch;
  return out;
}

TEST(ActivityRing, TheTwoHundredAndFirstEntryDropsTheOldest) {
  MonitorState s;
  // The detail repeats the entry's seq, which starts at 1, so either one identifies the entry
  // later.
  for (int i = 1; i <= 200; ++i) s.record(ActivityKind::Tool, "t", std::to_string(i), true);
  ASSERT_EQ(s.activity.size(), 200u);
  EXPECT_EQ(s.activity.front().seq, 1u);

  // One entry past the limit: seq 1 leaves and seq 2 becomes the front, keeping its number.
  s.record(ActivityKind::Tool, "t", "201", true);
  ASSERT_EQ(s.activity.size(), kActivityLogCapacity);
  EXPECT_EQ(s.activity.front().seq, 2u);
  EXPECT_EQ(s.activity.front().detail, "2");
  EXPECT_EQ(s.activity.back().seq, 201u);
  EXPECT_EQ(s.activity.back().detail, "201");
  for (std::size_t i = 1; i < s.activity.size(); ++i)
    ASSERT_EQ(s.activity[i].seq, s.activity[i - 1].seq + 1) << "oldest first, no gap";

  // Another kind shares the same ring and numbering: 201 + 500 = 701.
  for (int i = 0; i < 500; ++i) s.record(ActivityKind::Server, "x", "", true);
  EXPECT_EQ(s.activity.size(), 200u);
  EXPECT_EQ(s.activity.back().seq, 701u);
}

TEST(ActivityRing, DetailsAreCutByCharactersNotBytes) {
  struct Case {
    const char* name;
    std::string detail;
    std::string stored;
  };
  // The ellipsis comes on top of the 200 kept characters. In the last case 199 letters and one
  // four-byte character fill the 200, so 203 bytes stay before the mark.
  const Case cases[] = {
      {"short", "ok", "ok"},
      {"exactly 200", repeat("a", 200), repeat("a", 200)},
      {"201 ascii", repeat("a", 201), repeat("a", 200) + "…"},
      {"250 ascii", repeat("b", 250), repeat("b", 200) + "…"},
      {"200 three-byte characters stay", repeat("検", 200), repeat("検", 200)},
      {"201 two-byte characters", repeat("é", 201), repeat("é", 200) + "…"},
      {"four-byte characters are never split", repeat("a", 199) + repeat("🎵", 3),
       repeat("a", 199) + "🎵…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh state per case makes index 0 this case's entry.
    MonitorState s;
    s.record(ActivityKind::Tool, "orvane_x", c.detail, true, 3);
    ASSERT_EQ(s.activity.size(), 1u);
    EXPECT_EQ(s.activity[0].detail, c.stored);
    EXPECT_EQ(s.activity[0].elapsed_ms, 3u);
  }
}

}  // namespace
}  // namespace orvane::mcp
