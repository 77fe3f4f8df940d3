// Installing the REAPER extension: the folder rules, the files written, an
// update that leaves nothing behind for removal, and links refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "daw/install.h"
#include "reaper_ext_testing/fake_host.h"

namespace orvane::daw {
namespace {

namespace fs = std::filesystem;
using reaper_testing::TempDir;

// Creates missing parent folders and replaces any earlier content. Binary mode keeps the bytes
// exact for the comparisons.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}
// A file that does not exist reads as an empty string, so absence has to be checked with
// fs::exists.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Builds a profile whose REAPER folder holds only reaper.ini, the file that marks it as one.
// UserPlugins is left out, so a first install has to create it. Tests change `in` before they call
// install_host.
class Install : public ::testing::Test {
 protected:
  Install() {
    in.status.profile = fs::path(dir.path()) / "profile";
    in.status.launcher = "/opt/orvane/orvane-cli";
    in.status.built_extension = fs::path(dir.path()) / "build" / "reaper_orvane.so";
    // The extension is only text here: the tests compare bytes and never load it, so a new "build"
    // is just another string.
    write(*in.status.built_extension, "extension v2");
    write(reaper_dir() / "reaper.ini", "[reaper]\n");
  }
  fs::path reaper_dir() const { return *in.status.profile / "daw-hosts" / "reaper"; }
  fs::path plugins() const { return reaper_dir() / "UserPlugins"; }
  TempDir dir;
  InstallInputs in;
};

// The second run gets the same inputs. The prefs returned by the first are not fed back, so it
// finds the folder through the profile again, sees the same content and reports "unchanged".
TEST_F(Install, WritesThePluginAndItsSettingsThenKnowsItIsUnchanged) {
  auto first = install_host("reaper", in);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->action, "installed");
  EXPECT_EQ(first->config_dir, reaper_dir().string());
  EXPECT_EQ(read(plugins() / "reaper_orvane.so"), "extension v2");
  EXPECT_EQ(read(plugins() / "reaper_orvane.json"), "{\n  \"orvane_cli\": \"/opt/orvane/orvane-cli\"\n}\n");
  EXPECT_EQ(first->prefs["hosts"]["reaper"]["configDir"], reaper_dir().string());
  auto again = install_host("reaper", in);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->action, "unchanged");
  EXPECT_FALSE(fs::exists(plugins() / "reaper_orvane.so.bak"));
}

// What a folder holds, name by name with the bytes of each file.
std::map<std::string, std::string> contents(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out[e.path().filename().string()] = read(e.path());
  return out;
}

// Two updates in a row show that neither leaves a backup or a temporary file. Removal must then
// bring the folder back to exactly what the user had, including the .bak file, whose name only
// looks like one of Orvane's.
TEST_F(Install, UpdatesLeaveNothingBehindThatRemovalWouldMiss) {
  // The user's own files, one of them named like an old backup.
  write(plugins() / "reaper_orvane.so.bak", "the user's own copy");
  write(plugins() / "reaper_sws.so", "another extension");
  // Taken before Orvane's two files are written, so it holds only the user's own; the last check
  // compares with it.
  const auto before = contents(plugins());
  write(plugins() / "reaper_orvane.so", "an older build");
  write(plugins() / "reaper_orvane.json", "{\"orvane_cli\":\"/old\",\"mine\":true}");
  for (const char* build : {"extension v3", "extension v4"}) {
    write(*in.status.built_extension, build);
    auto done = install_host("reaper", in);
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(done->action, "updated");
    EXPECT_EQ(read(plugins() / "reaper_orvane.so"), build);
  }
  // The settings keep every member; only the launcher is the program's.
  EXPECT_EQ(read(plugins() / "reaper_orvane.json"), "{\n  \"mine\": true,\n  \"orvane_cli\": \"/opt/orvane/orvane-cli\"\n}\n");
  // The expected folder is the user's files plus exactly two more. Comparing the whole map makes
  // any extra file fail the test, whatever it is called.
  auto after_install = before;
  after_install["reaper_orvane.so"] = "extension v4";
  after_install["reaper_orvane.json"] = read(plugins() / "reaper_orvane.json");
  EXPECT_EQ(contents(plugins()), after_install);

  auto removed = uninstall_host_files(*find_daw_host("reaper"), in.status.prefs, {}, reaper_dir());
  ASSERT_TRUE(removed) << removed.error().message;
  // The settings file goes as a whole, even though it still held the member "mine".
  EXPECT_EQ(removed->removed, (std::vector<std::string>{"reaper_orvane.so", "reaper_orvane.json"}));
  EXPECT_EQ(contents(plugins()), before);
}

// Both places where a link could lead the write elsewhere are tried: the plugin file and the
// UserPlugins folder. The target outside must stay as it was each time.
TEST_F(Install, LinksAreNeverWrittenThrough) {
  const fs::path outside = fs::path(dir.path()) / "outside";
  write(outside / "victim", "keep me");
  fs::create_directories(plugins());
  fs::create_symlink(outside / "victim", plugins() / "reaper_orvane.so");
  auto file_link = install_host("reaper", in);
  ASSERT_FALSE(file_link);
  EXPECT_EQ(file_link.error().code, DawErrorCode::Io);
  EXPECT_NE(file_link.error().message.find("symlink には書き込みません"), std::string::npos) << file_link.error().message;
  EXPECT_EQ(read(outside / "victim"), "keep me");

  // remove_all deletes the link inside the folder, not the file it points to. The folder has to go
  // first, because the next link takes its name.
  fs::remove_all(plugins());
  fs::create_directory_symlink(outside, plugins());
  auto folder_link = install_host("reaper", in);
  ASSERT_FALSE(folder_link);
  EXPECT_NE(folder_link.error().message.find("symlink のフォルダには書き込みません"), std::string::npos);
  EXPECT_FALSE(fs::exists(outside / "reaper_orvane.so"));
}

TEST_F(Install, TheFolderRulesAndRefusals) {
  struct Case {
    const char* name;
    std::string host;
    std::optional<std::string> config_dir;
    DawErrorCode code;
    std::string message;
  };
  const std::string nowhere = dir.path() + "/nowhere";
  // Host names are matched exactly, so "REAPER" in capitals is unknown. In the last case the
  // spaces around the folder are trimmed: the message shows the path without them.
  const std::vector<Case> cases = {
      {"unknown host", "REAPER", std::nullopt, DawErrorCode::HostNotFound, "連携先の DAW を知らないか、使えません: REAPER"},
      {"live", "live", std::nullopt, DawErrorCode::HostNotFound, "連携先の DAW を知らないか、使えません: live"},
      {"no marker", "reaper", " " + nowhere + " ", DawErrorCode::ConfigDirInvalid, "reaper.ini が見つかりません: " + nowhere},
  };
  for (const auto& c : cases) {
    // Set for each case, so a folder given to one does not carry over to the next.
    in.config_dir = c.config_dir;
    auto r = install_host(c.host, in);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().code, c.code) << c.name;
    EXPECT_EQ(r.error().message, c.message) << c.name;
  }
  // The UserPlugins folder itself, or a folder holding one REAPER folder, lead to it.
  in.config_dir = plugins().string();
  EXPECT_EQ(install_host("reaper", in)->config_dir, reaper_dir().string());
  in.config_dir = reaper_dir().parent_path().string();
  EXPECT_EQ(install_host("reaper", in)->config_dir, reaper_dir().string());
  // Never inside a library.
  in.config_dir.reset();
  // With no folder chosen, the profile's REAPER folder is used again. Here it is itself a library
  // root, so even an exact match counts as inside.
  in.library_roots = {reaper_dir().string()};
  auto lib = install_host("reaper", in);
  ASSERT_FALSE(lib);
  EXPECT_EQ(lib.error().message, "インストール先がライブラリフォルダの中にあるため書き込みません: " + reaper_dir().string());
  // Without the program's own copy.
  in.library_roots.clear();
  in.status.built_extension = fs::path(dir.path()) / "none.so";
  auto bundled = install_host("reaper", in);
  ASSERT_FALSE(bundled);
  EXPECT_EQ(bundled.error().code, DawErrorCode::ExtNotBundled);
  EXPECT_EQ(bundled.error().message, "この Orvane には REAPER 用の部品が同梱されていません");
}

// The status is collected from the same inputs the install used, so both look at the same profile,
// build and launcher. REAPER is expected first in the list of hosts.
TEST_F(Install, AnInstalledExtensionIsReportedCurrent) {
  ASSERT_TRUE(install_host("reaper", in));
  EXPECT_EQ(collect_daw_status(in.status)["hosts"][0]["state"], "upToDate");
}

}  // namespace
}  // namespace orvane::daw
