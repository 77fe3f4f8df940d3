// The DAW status: installed, current or outdated, the folder in use, the
// program's own copy and the send target.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "daw/status.h"
#include "reaper_ext_testing/fake_host.h"

namespace orvane::daw {
namespace {

namespace fs = std::filesystem;
using reaper_testing::TempDir;

// Runs collect_daw_status against real files in a temporary folder and checks the JSON it returns.
// The fixture supplies a launcher and a built extension; a test then adds installed files or
// preferences and collects again. As nothing is kept between collections, one test can walk
// through several states by changing one file at a time.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

class DawStatus : public ::testing::Test {
 protected:
  DawStatus() {
    in.profile = fs::path(dir.path()) / "profile";
    in.launcher = dir.path() + "/bin/orvane-cli";
    write(in.launcher, "launcher");
    in.built_extension = fs::path(dir.path()) / "build" / "reaper_orvane.so";
    write(*in.built_extension, "extension v1");
  }
  fs::path plugins() const { return *in.profile / "daw-hosts" / "reaper" / "UserPlugins"; }
  // Collects afresh on each call, so a file written between two calls shows up in the second.
  json::Json reaper() { return collect_daw_status(in)["hosts"][0]; }
  TempDir dir;
  StatusInputs in;
};

TEST_F(DawStatus, StatesFollowTheInstalledFiles) {
  EXPECT_EQ(reaper()["state"], "notInstalled");
  write(plugins() / "reaper_orvane.so", "extension v1");
  EXPECT_EQ(reaper()["state"], "outdated");  // no settings file yet
  // The doubled slash makes this path differ as text from in.launcher, yet it must count as the
  // same launcher.
  write(plugins() / "reaper_orvane.json", R"({"orvane_cli":")" + dir.path() + "//bin/orvane-cli\"}");
  EXPECT_EQ(reaper()["state"], "upToDate");
  write(plugins() / "reaper_orvane.json", R"({"orvane_cli":"/elsewhere/orvane-cli"})");
  EXPECT_EQ(reaper()["state"], "outdated");
  // The launcher path is put right first, so the differing extension bytes are the sole cause of
  // "outdated".
  write(plugins() / "reaper_orvane.json", R"({"orvane_cli":")" + in.launcher + "\"}");
  write(plugins() / "reaper_orvane.so", "extension v0");
  EXPECT_EQ(reaper()["state"], "outdated");
  // Without an own copy only the settings file decides.
  in.built_extension = fs::path(dir.path()) / "none.so";
  const auto status = collect_daw_status(in);
  EXPECT_EQ(status["hosts"][0]["state"], "upToDate");
  EXPECT_EQ(status["hosts"][0]["bundled"], false);
  EXPECT_EQ(status["bundled"], false);
}

TEST_F(DawStatus, TheReplyHasItsMembersInOrder) {
  const auto status = collect_daw_status(in);
  // Comparing the dumped text, not single members, is what pins the order.
  EXPECT_EQ(status.dump(), R"({"hosts":[{"id":"reaper","name":"REAPER","guideKey":"reaper","state":"notInstalled","configDir":")" +
                               (*in.profile / "daw-hosts" / "reaper").string() +
                               R"(","isDefaultDir":true,"bundled":true}],"sendTarget":null,"bundled":true})");
}

TEST_F(DawStatus, TheConfiguredFolderAndTheSendTarget) {
  const fs::path mine = fs::path(dir.path()) / "my REAPER";
  write(mine / "UserPlugins" / "reaper_orvane.so", "old");
  // The padding spaces must be trimmed while the space inside "my REAPER" stays.
  in.prefs = json::Json::parse(R"({"hosts":{"reaper":{"configDir":"  )" + mine.string() + R"(  "}}})");
  auto status = collect_daw_status(in);
  EXPECT_EQ(status["hosts"][0]["configDir"], mine.string());
  EXPECT_EQ(status["hosts"][0]["isDefaultDir"], false);
  EXPECT_EQ(status["hosts"][0]["state"], "outdated");
  // No target is stored yet, so the installed extension alone makes REAPER the target; with
  // nothing installed it is null.
  EXPECT_EQ(status["sendTarget"], "reaper");
  in.prefs["sendTarget"] = "none";
  EXPECT_TRUE(collect_daw_status(in)["sendTarget"].is_null());
  // Unlike "none", a stored "live" does not switch sending off: the reply falls back to "reaper".
  in.prefs["sendTarget"] = "live";
  EXPECT_EQ(collect_daw_status(in)["sendTarget"], "reaper");
  // The default folder written with a trailing separator is still the default.
  in.prefs = json::Json::parse(R"({"hosts":{"reaper":{"configDir":")" + (*in.profile / "daw-hosts" / "reaper").string() + R"(/"}}})");
  EXPECT_EQ(collect_daw_status(in)["hosts"][0]["isDefaultDir"], true);
}

}  // namespace
}  // namespace orvane::daw
