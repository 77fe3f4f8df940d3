// Loading the real extension into the fake host: the interface version, a
// host that lacks a required function, and what unload takes back.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "reaper_ext_testing/hosted.h"

namespace orvane::reaper_testing {
namespace {

TEST(ExtensionLoad, ATooOldInterfaceVersionRegistersNothing) {
  HostConfig config;
  // One below the 0x20E that the extension expects.
  config.caller_version = 0x20D;
  // Loading is put off with false so that the stderr capture is in place before load() writes its
  // log.
  Hosted hosted(config, false);
  testing::internal::CaptureStderr();
  EXPECT_EQ(hosted.host->load(), 0);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("caller_version 0x20D は想定 (0x20E) と違うので読み込まない"), std::string::npos) << log;
  EXPECT_TRUE(hosted.host->registrations().empty());
  // Nothing answers here, so the exchange ends with empty text and the main thread need not be
  // turned as request() does.
  EXPECT_EQ(raw_exchange(hosted.socket(), "{\"v\":1,\"op\":\"hello\"}\n"), "");
}

TEST(ExtensionLoad, AMissingRequiredFunctionTurnsTheFeaturesOffAndHelloSaysWhich) {
  HostConfig config;
  // Two functions are withheld, yet hello names only Main_openProject.
  config.missing = {"Main_openProject", "kbd_getTextFromCmd"};
  Hosted hosted(config, false);
  testing::internal::CaptureStderr();
  // Loading still succeeds, which lets the socket answer hello and say what is missing.
  EXPECT_EQ(hosted.host->load(), 1);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("REAPER の関数 Main_openProject が無いので機能を有効にしない"), std::string::npos) << log;
  EXPECT_NE(log.find("機能 無効"), std::string::npos);
  const auto& reg = hosted.host->registrations();
  EXPECT_FALSE(reg.count("timer"));
  EXPECT_FALSE(reg.count("hookcommand"));
  EXPECT_FALSE(reg.count("hookcommand2"));
  // The menu hook stays, because the submenu's status line is where a too old REAPER is shown to
  // the user.
  EXPECT_TRUE(reg.count("hookcustommenu"));

  const auto hello = hosted.request_json({{"v", 1}, {"op", "hello"}});
  EXPECT_EQ(hello["ready"], false);
  EXPECT_EQ(hello["missing"], "Main_openProject");
  EXPECT_EQ(hello["host_version"], "");
  // An empty item list succeeds on a full host, so host_error here comes from the missing function
  // and not from the payload.
  const auto send = hosted.request_json({{"v", 1}, {"op", "send"}, {"payload", {{"items", nlohmann::json::array()}}}});
  EXPECT_EQ(send["code"], "host_error");
  EXPECT_EQ(send["message"], "this REAPER is too old for the Orvane extension (missing Main_openProject); update REAPER");
}

TEST(ExtensionLoad, AFullHostGetsEveryRegistrationAndUnloadWithdrawsThem) {
  Hosted hosted;
  // Read again after unload(), so it has to refer to the host's live registrations and not to a
  // copy.
  const auto& reg = hosted.host->registrations();
  for (const char* name : {"timer", "hookcommand", "hookcommand2", "hookcustommenu",
                           "custom_action:ORVANE_SHOW_IN_LIBRARY", "custom_action:ORVANE_FIND_SIMILAR"}) {
    EXPECT_TRUE(reg.count(name)) << name;
  }
  hosted.host->unload();
  for (const char* name : {"timer", "hookcommand", "hookcommand2", "hookcustommenu"}) EXPECT_FALSE(reg.count(name)) << name;
}

TEST(ExtensionLoad, TheBuildTextNamesTheVersion) {
  // The library handle is usable before load(), so the text can be read without starting the
  // extension.
  Hosted hosted(HostConfig{}, false);
  auto info = reinterpret_cast<const char* (*)()>(::dlsym(hosted.host->library_handle(), "reaper_orvane_build_info"));
  // Stops the test before a null pointer is called.
  ASSERT_NE(info, nullptr);
  // The hello test expects the same version as ext_version, so both change together.
  EXPECT_STREQ(info(), "REAPER_ORVANE_BUILD v0.7.4 panic=unwind");
}

}  // namespace
}  // namespace orvane::reaper_testing
