// Launch-request lines: parsing, path checks, holding until the page is ready.
#include "scratch_cli/launch_requests.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <mutex>

#include <nlohmann/json.hpp>

#include "base/named_thread.h"
#include "test_support/temp_dir.h"

namespace orvane::scratch_cli {
namespace {

using namespace std::chrono_literals;

// Checks launch requests from the raw line to the event the page gets. The parsing and payload
// tests call the free functions directly; the delivery tests run a real LaunchDelivery with its
// thread, files in a temporary folder and a Recorder in the page's place. Because checking happens
// on another thread, those tests call wait_idle_for_tests before they look at what was recorded.
// Each case here compares just the beginning of the error, so a case may leave out the parser's
// own wording.
TEST(LaunchRequests, ParsingErrors) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {R"({"path":"/a/b.wav","action":"find-similar"})", "行が閉じていません (受信 43 バイト。上限 65536 バイト)"},
      {"   \n", "空の要求です"},
      {"{\"action\":\"find-similar\"}\n", "JSON として解釈できません: missing field `path`"},
      {"{\"path\":\"/a\",\"action\":\"play\"}\n", "JSON として解釈できません: unknown variant `play`"},
      {"{\"path\":\"/a\",\"action\":\"find-similar\",\"range\":{\"startMs\":1},\"range\":null}\n",
       "JSON として解釈できません: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = parse_scratch_cli_request(c.text);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().rfind(c.error, 0), 0u) << got.error();
  }
}

TEST(LaunchRequests, EventPayloads) {
  auto event = [](std::string line) {
    // The added carriage return must be stripped along with the line feed, or each of these lines
    // would depend on how the JSON parser treats it.
    auto r = parse_scratch_cli_request(line + "\r\n");
    EXPECT_TRUE(r) << r.error();
    return launch_event(accepted_entry(*r)).second.dump();
  };
  // An explicit false is left out of the payload, just like an absent option.
  EXPECT_EQ(event(R"({"path":"/a.wav","action":"find-similar","range":{"startMs":1500},"deleteSource":false})"),
            R"({"path":"/a.wav","action":"find-similar","range":{"startMs":1500}})");
  EXPECT_EQ(event(R"({"path":"/a.wav","action":"show-in-library","range":null,"noFocus":true})"),
            R"({"path":"/a.wav","action":"show-in-library","noFocus":true})");
  // The input order is scrambled on purpose: the payload's order must come from launch_event, not
  // from the sender.
  EXPECT_EQ(event(R"({"noFocus":true,"deleteSourceDir":true,"deleteSource":true,"action":"find-similar","path":"/a.wav"})"),
            R"({"path":"/a.wav","action":"find-similar","deleteSource":true,"deleteSourceDir":true,"noFocus":true})");
  EXPECT_EQ(launch_event(rejected_entry("not-found")).second.dump(), R"({"reason":"not-found"})");
}

// Stands in for the page. The lock is needed because events come from the delivery thread when the
// page is ready, while the test's thread reads them.
struct Recorder {
  std::mutex mutex;
  std::vector<std::string> events;
  std::vector<std::string> threads;  // the thread each event was emitted on
  Emit emit() {
    return [this](std::string_view event, const json::Json& payload) -> Result<void, std::string> {
      std::lock_guard lock(mutex);
      events.push_back(std::string(event) + " " + payload.dump());
      threads.push_back(current_thread_name_for_tests());
      return {};
    };
  }
  // Hands over the events and empties the list, so each check sees what came since the last one.
  // The thread names stay.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    return std::exchange(events, {});
  }
};

TEST(LaunchDelivery, HeldUntilReadyAndAgainAfterAReload) {
  orvane::testing::TempDir dir;
  std::ofstream(dir.path() / "b.wav") << "x";
  LaunchDelivery delivery;
  Recorder rec;
  auto line = [&](std::string path) { return "{\"path\":\"" + path + "\",\"action\":\"find-similar\"}\n"; };
  // No folder "a" is made, so this passes only if the path is normalised as text before the file
  // is looked up.
  delivery.receive(line(dir.path().string() + "/a/../b.wav"));
  delivery.receive(line("rel/b.wav"));
  delivery.receive(line(dir.path().string()));  // a folder
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.wav").c_str(), 0600), 0);
  delivery.receive(line(dir.path().string() + "/pipe.wav"));  // would block a reader
  // Without this wait, an empty list could merely mean that nothing had been checked yet.
  ASSERT_TRUE(delivery.wait_idle_for_tests(20s));
  EXPECT_TRUE(rec.take().empty()) << "nothing before the page is ready";
  delivery.ready(rec.emit());
  // Entries come out in the order they were received, accepted and rejected ones mixed.
  EXPECT_EQ(rec.take(), (std::vector<std::string>{
                            "scratch-cli-request {\"path\":\"" + (dir.path() / "b.wav").string() + "\",\"action\":\"find-similar\"}",
                            "scratch-cli-rejected {\"reason\":\"not-absolute\"}",
                            "scratch-cli-rejected {\"reason\":\"not-found\"}",
                            "scratch-cli-rejected {\"reason\":\"not-found\"}"}));
  // Another window's page load must not close the delivery.
  delivery.page_load_started("splashscreen");
  delivery.receive(line(dir.path().string() + "/b.wav"));
  ASSERT_TRUE(delivery.wait_idle_for_tests(20s));
  EXPECT_EQ(rec.take().size(), 1u) << "open: delivered at once";
  delivery.page_load_started("main");
  delivery.receive(line(dir.path().string() + "/b.wav"));
  ASSERT_TRUE(delivery.wait_idle_for_tests(20s));
  EXPECT_TRUE(rec.take().empty()) << "held again from the reload";
  // The entry held since the reload goes out with this second call; the first ready does not carry
  // over.
  delivery.ready(rec.emit());
  EXPECT_EQ(rec.take().size(), 1u);
}

// Skips the parser by filling the structs directly. The three flags at the end of each are
// delete_source, delete_source_dir and no_focus.
TEST(LaunchDelivery, SubmittedRequestsAreCheckedAsReceivedLines) {
  orvane::testing::TempDir dir;
  std::ofstream(dir.path() / "b.wav") << "x";
  LaunchDelivery delivery;
  Recorder rec;
  delivery.ready(rec.emit());
  // The "/./" has to disappear from the path, which shows that submitted requests are normalised
  // too.
  ScratchCliRequest show{dir.path().string() + "/./b.wav", "show-in-library", CliRange{1500, 3000}, false, false, true};
  delivery.submit(show);
  ScratchCliRequest similar{dir.path().string() + "/b.wav", "find-similar", CliRange{12500, std::nullopt}, true, true, false};
  delivery.submit(similar);
  ScratchCliRequest gone{dir.path().string() + "/gone.wav", "find-similar", std::nullopt, false, false, false};
  delivery.submit(gone);
  ASSERT_TRUE(delivery.wait_idle_for_tests(20s));
  const std::string file = (dir.path() / "b.wav").string();
  auto events = rec.take();
  ASSERT_EQ(events.size(), 3u);
  // Splits the recorded text at its first space, which works because the event names contain none.
  // Comparing as nlohmann::json ignores the order of members, which EventPayloads already covers.
  auto payload = [&](std::size_t i, std::string_view event) {
    EXPECT_EQ(events[i].substr(0, events[i].find(' ')), event);
    return nlohmann::json::parse(events[i].substr(events[i].find(' ') + 1));
  };
  // The path normalised, the range and the delete options as given.
  EXPECT_EQ(payload(0, "scratch-cli-request"), (nlohmann::json{{"path", file}, {"action", "show-in-library"},
                                                                {"range", {{"startMs", 1500}, {"endMs", 3000}}},
                                                                {"noFocus", true}}));
  EXPECT_EQ(payload(1, "scratch-cli-request"),
            (nlohmann::json{{"path", file}, {"action", "find-similar"}, {"range", {{"startMs", 12500}}},
                            {"deleteSource", true}, {"deleteSourceDir", true}}));
  EXPECT_EQ(payload(2, "scratch-cli-rejected"), (nlohmann::json{{"reason", "not-found"}}));
  // The page was ready, so each went out from the delivery thread.
  EXPECT_EQ(rec.threads, (std::vector<std::string>(3, "orvane-cli-legacy")));
}

// The paths are relative, so all 70 become rejections and no files are needed. 70 is well below
// kMaxQueued, so submit drops none and the limit met here is that of the hold queue. Just the
// number kept is compared, not which ones.
TEST(LaunchDelivery, KeepsTheNewestSixtyFour) {
  LaunchDelivery delivery;
  Recorder rec;
  for (int i = 0; i < 70; ++i) delivery.receive("{\"path\":\"r" + std::to_string(i) + "\",\"action\":\"find-similar\"}\n");
  ASSERT_TRUE(delivery.wait_idle_for_tests(20s));
  delivery.ready(rec.emit());
  EXPECT_EQ(rec.take().size(), LaunchDelivery::kMaxHeld);
}

}  // namespace
}  // namespace orvane::scratch_cli
