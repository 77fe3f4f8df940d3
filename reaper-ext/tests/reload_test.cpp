// A host may unload the extension and load it again in the same process (the
// library stays mapped, so its state lives on): each load must serve, speak
// and bind the host's functions as the first load of a fresh process does.
#include <gtest/gtest.h>

#include <fstream>

#include "reaper_ext_testing/actions_host.h"

namespace orvane::reaper_testing {
namespace {

using nlohmann::json;

using ExtensionReload = ActionsHost;

TEST_F(ExtensionReload, TheSameSocketServesAgainAndActionsStillTellTheUser) {
  const json send = {{"v", 1}, {"op", "send"}, {"payload", {{"items", json::array()}}}};
  hello();
  hosted.host->unload();
  const json closing = hosted.request_json(send);
  EXPECT_EQ(closing["message"], "REAPER is shutting down") << closing;

  testing::internal::CaptureStderr();
  ASSERT_EQ(hosted.host->load(), 1);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find("retrying"), std::string::npos) << log;
  EXPECT_NE(log.find("待ち受け: " + hosted.socket()), std::string::npos) << log;

  const json again = hosted.request_json({{"v", 1}, {"op", "hello"}});
  EXPECT_EQ(again["ok"], true) << again;
  EXPECT_EQ(again["ready"], true) << again;
  const json sent = hosted.request_json(send);
  EXPECT_NE(sent.value("code", std::string()), "busy") << sent;

  // The launcher named by the last load's hello is forgotten with it.
  select_sound("a.wav");
  EXPECT_TRUE(run("ORVANE_SHOW_IN_LIBRARY"));
  ASSERT_EQ(hosted.host->messages().size(), 1u);
  EXPECT_EQ(hosted.host->messages()[0].rfind("Orvane is not set up yet.", 0), 0u) << hosted.host->messages()[0];

  // A failure the launcher reports from its own thread still reaches the user.
  hello();
  ::setenv("SHOW_EXIT", "2", 1);
  ::setenv("SHOW_REPLY", R"({"error":{"code":"badArgs","message":"Bad path."}})", 1);
  EXPECT_TRUE(run("ORVANE_SHOW_IN_LIBRARY"));
  EXPECT_EQ(messages_after(2), (std::vector<std::string>{hosted.host->messages()[0], "Bad path."}));
}

TEST(ExtensionReloadHosts, EachLoadBindsTheFunctionsOfTheHostItIsGiven) {
  HostConfig old_host;
  old_host.missing = {"Main_openProject"};
  struct Case {
    const char* name;
    std::vector<HostConfig> loads;
    json ready;
    json missing;
  };
  const std::vector<Case> cases = {
      {"an old host, then a full one", {old_host, HostConfig{}}, true, nullptr},
      {"a full host, then an old one", {HostConfig{}, old_host}, false, "Main_openProject"},
  };
  for (const auto& c : cases) {
    json last;
    bool timer = false;
    for (const HostConfig& config : c.loads) {
      Hosted hosted(config);
      last = hosted.request_json({{"v", 1}, {"op", "hello"}});
      timer = hosted.host->registrations().count("timer") > 0;
    }
    EXPECT_EQ(timer, c.ready == true) << c.name;
    EXPECT_EQ(last["ok"], true) << c.name << ": " << last;
    EXPECT_EQ(last["ready"], c.ready) << c.name << ": " << last;
    EXPECT_EQ(last.contains("missing") ? last["missing"] : json(nullptr), c.missing) << c.name << ": " << last;
  }
}

TEST(ExtensionReloadHosts, ADragArmedBeforeAnUnloadDoesNotHoldItsNameAfterIt) {
  Hosted hosted;
  const std::string sound = hosted.dir.write_sound("sounds/a.wav", 1);
  const json arm = {{"v", 1},
                    {"op", "drop_arm"},
                    {"arm", "r"},
                    {"items", json::array({{{"path", sound}}})},
                    {"options", {{"copy_dir", hosted.dir.path() + "/copies"}}}};
  ASSERT_EQ(hosted.request_json(arm)["ok"], true);
  EXPECT_EQ(hosted.request_json(arm)["message"], "the arm \"r\" is already in use");
  hosted.host->unload();
  ASSERT_EQ(hosted.host->load(), 1);
  const json again = hosted.request_json(arm);
  EXPECT_EQ(again["ok"], true) << again;
}

}  // namespace
}  // namespace orvane::reaper_testing
