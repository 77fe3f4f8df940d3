// Launch-request lines: parsing, path checks, holding until the page is ready.
#include "scratch_cli/launch_requests.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "test_support/temp_dir.h"

namespace orvane::scratch_cli {
namespace {

using namespace std::chrono_literals;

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
    auto r = parse_scratch_cli_request(line + "\r\n");
    EXPECT_TRUE(r) << r.error();
    return launch_event(accepted_entry(*r)).second.dump();
  };
  EXPECT_EQ(event(R"({"path":"/a.wav","action":"find-similar","range":{"startMs":1500},"deleteSource":false})"),
            R"({"path":"/a.wav","action":"find-similar","range":{"startMs":1500}})");
  EXPECT_EQ(event(R"({"path":"/a.wav","action":"show-in-library","range":null,"noFocus":true})"),
            R"({"path":"/a.wav","action":"show-in-library","noFocus":true})");
  // the line comes from any local process: it never makes the window delete files
  EXPECT_EQ(event(R"({"path":"/a.wav","action":"find-similar","deleteSource":true,"deleteSourceDir":true})"),
            R"({"path":"/a.wav","action":"find-similar"})");
  EXPECT_EQ(launch_event(rejected_entry("not-found")).second.dump(), R"({"reason":"not-found"})");
}

struct Recorder {
  std::mutex mutex;
  std::vector<std::string> events;
  Emit emit() {
    return [this](std::string_view event, const json::Json& payload) -> Result<void, std::string> {
      std::lock_guard lock(mutex);
      events.push_back(std::string(event) + " " + payload.dump());
      return {};
    };
  }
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
  delivery.receive(line(dir.path().string() + "/a/../b.wav"));
  delivery.receive(line("rel/b.wav"));
  delivery.receive(line(dir.path().string()));  // a folder
  ASSERT_TRUE(delivery.wait_idle(20s));
  EXPECT_TRUE(rec.take().empty()) << "nothing before the page is ready";
  delivery.ready(rec.emit());
  EXPECT_EQ(rec.take(), (std::vector<std::string>{
                            "scratch-cli-request {\"path\":\"" + (dir.path() / "b.wav").string() + "\",\"action\":\"find-similar\"}",
                            "scratch-cli-rejected {\"reason\":\"not-absolute\"}",
                            "scratch-cli-rejected {\"reason\":\"not-found\"}"}));
  delivery.page_load_started("splashscreen");
  delivery.receive(line(dir.path().string() + "/b.wav"));
  ASSERT_TRUE(delivery.wait_idle(20s));
  EXPECT_EQ(rec.take().size(), 1u) << "open: delivered at once";
  delivery.page_load_started("main");
  delivery.receive(line(dir.path().string() + "/b.wav"));
  ASSERT_TRUE(delivery.wait_idle(20s));
  EXPECT_TRUE(rec.take().empty()) << "held again from the reload";
  delivery.ready(rec.emit());
  EXPECT_EQ(rec.take().size(), 1u);
}

TEST(LaunchDelivery, KeepsTheNewestSixtyFour) {
  LaunchDelivery delivery;
  Recorder rec;
  for (int i = 0; i < 70; ++i) delivery.receive("{\"path\":\"r" + std::to_string(i) + "\",\"action\":\"find-similar\"}\n");
  ASSERT_TRUE(delivery.wait_idle(20s));
  delivery.ready(rec.emit());
  EXPECT_EQ(rec.take().size(), LaunchDelivery::kMaxHeld);
}

}  // namespace
}  // namespace orvane::scratch_cli
