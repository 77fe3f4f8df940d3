// The Live remote script: its rendered text, where Live's user library is
// looked for, and that the Live entry stays out of every link operation.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "daw/install.h"
#include "daw/link_removal.h"
#include "daw/live_script.h"
#include "daw/status.h"
#include "reaper_ext_testing/fake_host.h"

namespace orvane::daw {
namespace {

namespace fs = std::filesystem;
using reaper_testing::TempDir;

// Creates the parent folders first, since an ofstream makes no directories. The stream is a
// temporary, so the file is flushed and closed when the statement ends and the code under test can
// read it at once. An existing file is replaced.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// The first ProjectPath is a decoy outside the UserLibrary section: a reader that takes the first
// match anywhere returns "/not/this" and fails the tests that expect the given path. Path and name
// go in without XML escaping, so callers must pass text free of quotes, ampersands and angle
// brackets.
std::string library_cfg(const std::string& path, const std::string& name) {
  return "<Ableton><ContentLibrary><ProjectPath Value=\"/not/this\" /></ContentLibrary>"
         "<UserLibrary><LibraryProject><ProjectPath Value=\"" + path + "\" /><ProjectName Value=\"" + name +
         "\" /></LibraryProject></UserLibrary></Ableton>";
}

TEST(LiveScript, RendersWithTheProgramVersion) {
  const std::string text = render_live_script();
  // No template placeholder may survive rendering.
  EXPECT_EQ(text.find("@ORVANE_VERSION@"), std::string::npos);
  // The version is spelled out here as a literal, so raising the program's version means changing
  // this line too.
  EXPECT_NE(text.find("EXT_VERSION = \"0.7.4\"\n"), std::string::npos);
  EXPECT_NE(text.find("PROTOCOL_VERSION = 1\n"), std::string::npos);
  EXPECT_NE(text.find("def create_instance(c_instance):"), std::string::npos);
  // The program's own copy of the Live script is the rendered text.
  EXPECT_EQ(own_extension_copy(*find_daw_host("live"), StatusInputs{}), text);
}

// The rendered script inside a stand-in for Live: the copy naming, the
// option rules, the socket's requests and errors, and a send placed on a new
// audio track (live_script_harness.py holds the checks).
TEST(LiveScript, TheRenderedScriptServesItsProtocol) {
  // A nonzero status from the shell means no interpreter was found; the test is then skipped
  // rather than failed.
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  TempDir dir;
  // A folder with an __init__.py is what Python imports as a package, here under the name Orvane.
  const fs::path file = fs::path(dir.path()) / "Orvane" / "__init__.py";
  write(file, render_live_script());
  fs::create_directories(fs::path(dir.path()) / "work");
  // The harness macro must expand to a string literal, because it is joined to its neighbours at
  // compile time. Single quotes keep paths with spaces in one argument, and 2>&1 brings Python's
  // tracebacks into the captured output.
  const std::string command = "python3 '" ORVANE_LIVE_SCRIPT_HARNESS "' '" + file.string() + "' '" + dir.path() +
                              "/work' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  // Reads until end of file before pclose, so the child cannot stall on a full pipe while the test
  // waits for it to exit.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  // pclose returns the wait status, which is 0 only for a normal exit with code 0; otherwise the
  // harness's own output explains the failure.
  EXPECT_EQ(::pclose(pipe), 0) << output;
}

// Sets HOME and XDG_CONFIG_HOME for one test and puts them back after.
class LiveUserLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both values are saved before either is changed. getenv's pointer may go stale after setenv,
    // so the text is copied, and nullopt keeps "was unset" apart from "was empty".
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    ::setenv("HOME", home().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      // A variable that was unset must be removed again; setting it to an empty string would be a
      // different state for later tests.
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  // Only a path inside the temporary folder. The directory appears when a test writes below it.
  fs::path home() const { return fs::path(dir.path()) / "home"; }
  fs::path prefs() const { return home() / ".config" / "Ableton"; }
  TempDir dir;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(LiveUserLibrary, TheNewestLiveNamingAnAbsoluteLibraryWins) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> cfgs;  // relative file, its ProjectPath
    std::string expected;
  };
  // Version parts compare as numbers: 12.1.10 beats 12.1.9 because 10 > 9, although it sorts lower
  // as text. A missing part does not make a version older, so 12.1 beats 11.3.20. In "relative
  // path skipped" the newer 12.0 is passed over and 11.3 supplies the answer.
  const std::vector<Case> cases = {
      {"numeric components", {{"Live 12.1.9/Preferences/Library.cfg", "/lib/a"}, {"Live 12.1.10/Preferences/Library.cfg", "/lib/b"}},
       "/lib/b/User Library"},
      {"shorter but newer", {{"Live 11.3.20/Preferences/Library.cfg", "/lib/a"}, {"Live 12.1/Preferences/Library.cfg", "/lib/b"}},
       "/lib/b/User Library"},
      {"relative path skipped", {{"Live 11.3/Preferences/Library.cfg", "/lib/old"}, {"Live 12.0/Preferences/Library.cfg", "rel/lib"}},
       "/lib/old/User Library"},
      {"beside the folder first", {{"Live 12.0/Library.cfg", "/lib/top"}, {"Live 12.0/Preferences/Library.cfg", "/lib/inner"}},
       "/lib/top/User Library"},
      {"not a Live folder", {{"Livery 13/Library.cfg", "/lib/x"}}, "HOME/Music/Ableton/User Library"},
      {"nothing there", {}, "HOME/Music/Ableton/User Library"},
  };
  for (const auto& c : cases) {
    // Starts each case from an empty preferences folder; a Live folder left by an earlier case
    // could otherwise win.
    fs::remove_all(prefs());
    fs::create_directories(prefs());
    for (const auto& [file, path] : c.cfgs) write(prefs() / file, library_cfg(path, "User Library"));
    std::string expected = c.expected;
    // The table is built without knowing the temporary path, so a leading HOME stands for it:
    // substr(4) turns "HOME/Music/Ableton/User Library" into "/Music/Ableton/User Library",
    // appended to the real home.
    if (expected.rfind("HOME", 0) == 0) expected = home().string() + expected.substr(4);
    EXPECT_EQ(find_live_user_library(), fs::path(expected)) << c.name;
  }
}

TEST_F(LiveUserLibrary, ABlankNameOrAMissingSectionIsSkipped) {
  // The two newest versions are both unusable, one for a name of spaces and one for having no
  // UserLibrary section, so the search must go on to 10.0 instead of stopping at the newest
  // folder.
  write(prefs() / "Live 12.0" / "Library.cfg", library_cfg("/lib/new", "  "));
  write(prefs() / "Live 11.0" / "Library.cfg", "<ProjectPath Value=\"/lib/none\" /><ProjectName Value=\"X\" />");
  write(prefs() / "Live 10.0" / "Library.cfg", library_cfg("/lib/ten", "Mine"));
  EXPECT_EQ(find_live_user_library(), fs::path("/lib/ten/Mine"));
  // XDG_CONFIG_HOME moves the preferences; without HOME nothing is known.
  ::setenv("XDG_CONFIG_HOME", (fs::path(dir.path()) / "xdg").c_str(), 1);
  // Live 9.0 is older than the 10.0 still present under HOME. Getting its library shows that
  // XDG_CONFIG_HOME replaces the default place and is not merely searched as well.
  write(fs::path(dir.path()) / "xdg" / "Ableton" / "Live 9.0" / "Library.cfg", library_cfg("/lib/xdg", "U"));
  EXPECT_EQ(find_live_user_library(), fs::path("/lib/xdg/U"));
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("HOME");
  EXPECT_EQ(find_live_user_library(), std::nullopt);
}

TEST(LiveScript, TheLiveEntryIsNeverLinkedInThisBuild) {
  TempDir dir;
  const fs::path profile = fs::path(dir.path()) / "profile";
  const fs::path remote = profile / "daw-hosts" / "live" / "Remote Scripts" / "Orvane";
  // Content that the program did not write; it has to survive the removal below.
  write(remote / "__init__.py", "someone's script");
  write(profile / "daw-hosts" / "live" / "Ableton Folder Info" / "x", "");
  InstallInputs in;
  in.status.profile = profile;
  auto install = install_host("live", in);
  ASSERT_FALSE(install);
  EXPECT_EQ(install.error().code, DawErrorCode::HostNotFound);
  // With empty preferences, removal still reports REAPER, and the single entry shows that Live was
  // not even considered.
  const auto removals = remove_host_links(json::Json::object(), {}, profile, [](const DawHost&) { return false; });
  ASSERT_EQ(removals.size(), 1u);
  EXPECT_EQ(removals[0].host->id, "reaper");
  EXPECT_TRUE(fs::exists(remote / "__init__.py"));
  EXPECT_EQ(collect_daw_status(in.status)["hosts"].size(), 1u);
}

}  // namespace
}  // namespace orvane::daw
