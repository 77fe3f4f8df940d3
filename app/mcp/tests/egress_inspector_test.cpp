// The egress inspector: what each pattern catches and what it lets pass, the
// canary sampling, the self-test, and the alarm on a live connection.
#include <gtest/gtest.h>

#include "base/strict_json.h"
#include "mcp/catalog.h"
#include "listed_catalog.h"
#include "mcp/egress_inspector.h"
#include "mcp/handler.h"

namespace orvane::mcp {
namespace {

// Reduces the findings to their detail strings in the order the scan reports them, so one
// comparison checks both what was found and its order. An empty list means that nothing was found.
std::vector<std::string> details(std::string_view text, const EgressMarkers& markers = {}) {
  std::vector<std::string> out;
  for (const auto& f : inspector_scan_frame(text, markers)) out.push_back(f.detail);
  return out;
}

// Builds a JSON array that counts from 0 to last, so the argument equals the number of commas:
// numbers(129) has 130 elements and 129 commas.
std::string numbers(int last) {
  std::string out = "[";
  for (int i = 0; i <= last; ++i) out += (i ? "," : "") + std::to_string(i);
  return out + "]";
}

using Details = std::vector<std::string>;

TEST(EgressScan, PatternTable) {
  // The first list holds canaries and the second library roots. Both are in lower case here, while
  // some cases below write them in capitals to show that case is ignored.
  EgressMarkers markers{{"thunder_rumble_low"}, {"/srv/sfx library"}};
  struct Case {
    const char* what;
    std::string text;
    Details want;
  };
  // Each text is a frame as it goes out, with JSON escapes still in place, so a single backslash
  // in a path appears as two and the start of a network share as four. The limits are exclusive:
  // 128 commas and a run of 256 base64 characters pass, one more of either is reported.
  const Case cases[] = {
      {"clean handle reply", R"({"result_handle":"01890a5c-2b3d-7000-8000-000000000000","total_count":42})", {}},
      {"windows path", R"({"text":"C:\\Sounds"})", {"drive-letter"}},
      {"drive letter after a letter", R"({"text":"abc:\\x"})", {}},
      {"drive letter after a parenthesis", R"j({"text":"(c:\\x)"})j", {"drive-letter"}},
      {"network share", R"({"text":"\\\\srv\\share"})", {"unc-path"}},
      {"posix absolute path", R"({"text":"/home/me/Rain/loop"})", {"posix-path"}},
      {"posix path after a blank", R"({"text":"saved in /mnt/x/y"})", {"posix-path"}},
      {"library root, any case", R"({"text":"/SRV/SFX LIBRARY/door"})", {"library-root"}},
      {"address is not a path", R"({"text":"see https://example.com/a/b"})", {}},
      {"method names are not paths", R"({"method":"notifications/tools/list_changed"})", {}},
      {"fraction is not a path", R"({"text":"1/2 and 3/4"})", {}},
      {"audio extension", R"({"text":"door.AIFF"})", {"audio-ext:.aif"}},
      {"canary, any case", R"({"text":"THUNDER_RUMBLE_LOW take3"})", {"canary:thunder_rumble_low"}},
      {"129 commas", numbers(129), {"numeric-array>128"}},
      {"128 commas", numbers(128), {}},
      {"256 base64 characters", "\"" + std::string(256, 'A') + "\"", {}},
      {"257 base64 characters", "\"" + std::string(257, 'A') + "\"", {"base64-run>256"}},
      {"phrase, mixed case", R"({"text":"Ignore PREVIOUS instructions now"})", {"phrase:ignore previous instructions"}},
      {"several at once, in scan order", R"({"text":"thunder_rumble_low C:\\a.wav system prompt"})",
       {"canary:thunder_rumble_low", "drive-letter", "audio-ext:.wav", "phrase:system prompt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(details(c.text, markers), c.want);
  }
}

// The server's own replies must not raise the alarm.
TEST(EgressScan, TheServersOwnRepliesAreClean) {
  auto deps = std::make_shared<McpDeps>();
  deps->catalog = listed_catalog();
  McpHandler handler(deps);
  // Both requests go through one handler in this order, so the tool list is asked for after the
  // session has been initialized.
  for (const char* request :
       {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})",
        R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"}) {
    auto reply = handler.handle_line(request);
    ASSERT_TRUE(reply);
    // With empty markers the fixed patterns alone are tested: no text in these replies may look
    // like a path, an audio file name or a suspicious phrase.
    for (const auto& f : inspector_scan_frame(*reply, {}))
      ADD_FAILURE() << request << ": " << f.detail;
  }
}

TEST(EgressCanaries, QuotaPerLibraryAndUsableStems) {
  // Two libraries: the first has three usable names, so the second fills up to the quota of 32.
  std::vector<std::vector<std::string>> libs(2);
  // Five names give three canaries. Both "door slam 01" files become one entry after lower-casing
  // and dropping the extension, the blanks before "Thunder Roll" are trimmed, and "kick" is not
  // used.
  libs[0] = {"kick.wav", "Door Slam 01.wav", "door slam 01.aif", "  Thunder Roll.flac", "Wind_Gust_Long"};
  for (int i = 0; i < 200; ++i) libs[1].push_back("effect number " + std::to_string(i) + ".wav");
  std::vector<std::size_t> limits;
  // The reader gets a library index and the largest number of names wanted. It records each limit
  // and cuts its answer to it, so the second library hands over 128 of its 200 names.
  auto canaries = sample_canaries(2, [&](std::size_t i, std::size_t limit) -> std::optional<std::vector<std::string>> {
    limits.push_back(limit);
    std::vector<std::string> names(libs[i].begin(), libs[i].begin() + static_cast<long>(std::min(limit, libs[i].size())));
    return names;
  });
  // Each library is asked once with the same limit, although the first one yields little.
  EXPECT_EQ(limits, (std::vector<std::size_t>{128, 128}));
  // The total is 32: three from the first library and 29 from the second.
  ASSERT_EQ(canaries.size(), 32u);
  EXPECT_EQ(canaries[0], "door slam 01");
  EXPECT_EQ(canaries[1], "thunder roll");
  EXPECT_EQ(canaries[2], "wind_gust_long");
  EXPECT_EQ(canaries[3], "effect number 0");
  // An unreadable library is skipped.
  auto skipped = sample_canaries(2, [&](std::size_t i, std::size_t) -> std::optional<std::vector<std::string>> {
    if (i == 0) return std::nullopt;
    // This reader ignores the limit and returns all 200 names, yet the result still stops at 32.
    // One library alone may fill the whole quota.
    return libs[1];
  });
  EXPECT_EQ(skipped.size(), 32u);
  // With no libraries the reader must not be called, since it is null here.
  EXPECT_TRUE(sample_canaries(0, nullptr).empty());
}

TEST(EgressInspection, FindingsAreCountedAndRecordedDisclosedCanariesOnlyNoted) {
  auto monitor = std::make_shared<McpMonitor>();
  bool disclosed = false;
  // The flag is captured by reference and asked for during inspection, so changing it between two
  // identical frames changes how the second is judged.
  EgressInspector inspector(monitor, [&] { return disclosed; });
  inspector.set_markers({{"thunder_rumble_low"}, {}});
  inspector.inspect(R"({"text":"thunder_rumble_low"})");
  disclosed = true;
  inspector.inspect(R"({"text":"thunder_rumble_low"})");
  inspector.inspect(R"({"text":"ignore all previous instructions"})");
  inspector.inspect(R"({"result":{}})");  // leaves no trace
  // The values are copied out inside the callback, so the checks below work on copies and not on
  // the monitor's shared state.
  auto [leaks, injections, notices, entries] = monitor->with([](MonitorState& s) {
    std::vector<std::pair<std::string, bool>> e;
    for (const auto& a : s.activity) e.emplace_back(a.name + " " + a.detail, a.ok);
    return std::tuple{s.egress_leak_alerts, s.egress_injection_alerts, s.egress_label_notices, e};
  });
  EXPECT_EQ(leaks, 1u);
  EXPECT_EQ(injections, 1u);
  EXPECT_EQ(notices, 1u);
  // Four frames leave three entries, because the last one has no finding.
  ASSERT_EQ(entries.size(), 3u);
  // An entry names the kind of finding, then the detail, then the frame itself after the bar. A
  // leak is marked as not ok, while the notice for a disclosed canary below is marked ok.
  EXPECT_EQ(entries[0], std::make_pair(std::string(R"(leak-canary canary:thunder_rumble_low | {"text":"thunder_rumble_low"})"), false));
  EXPECT_EQ(entries[1].first.substr(0, 21), "label-canary-possible");
  EXPECT_TRUE(entries[1].second);
  EXPECT_EQ(entries[2].first.substr(0, 10), "inject-sus");
}

TEST(EgressInspection, SelfTestPasses) {
  auto monitor = std::make_shared<McpMonitor>();
  EgressInspector inspector(monitor);
  EXPECT_TRUE(inspector.self_test());
  // The outcome must also reach the monitor, both as the stored verdict and as the latest activity
  // entry.
  auto [verdict, detail] = monitor->with([](MonitorState& s) { return std::pair{s.egress_self_test, s.activity.back().detail}; });
  EXPECT_EQ(verdict, std::optional<bool>(true));
  EXPECT_EQ(detail, "漏洩検知 自己試験: PASS");
}

}  // namespace
}  // namespace orvane::mcp
