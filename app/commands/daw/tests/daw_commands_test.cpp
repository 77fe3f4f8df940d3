// The DAW commands through the program's dispatcher on a real catalogue,
// sending into the real extension in the fake host.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>

#include "commands_daw/register.h"
#include "commands_settings/desktop.h"
#include "commands_tags_testing/command_harness.h"
#include "reaper_ext_testing/hosted.h"
#include "test_support/log_capture.h"
#include "test_support/program.h"
#include "test_support/scoped_env.h"

namespace orvane::commands::daw {
namespace {

using json::Json;
using tags::testing::Outcome;

// Tests that need the fake host to act go through call_pumping; the rest use the harness's plain
// call, which runs on the test's own thread.
class DawCommands : public tags::testing::CommandHarness {
 protected:
  // The member `hosted` is built before this body runs, so its host can be configured here. The
  // media folder lies below the fixture's own directory, away from any real project.
  DawCommands() {
    register_daw_commands(dispatcher);
    hosted.host->config().project_media_dir = hosted.dir.path() + "/media";
  }
  // Calls a command while the host's main thread keeps turning.
  Outcome call_pumping(const std::string& name, const Json& args) {
    // The command gets a thread of its own because this one has to turn the host's main loop; a
    // command waiting for the host would otherwise wait for a loop that nobody runs. Capturing by
    // reference works because get() below returns only once the call has ended.
    auto answer = std::async(std::launch::async, [&] { return call(name, args); });
    // A wait of zero seconds merely polls the future, so the condition never holds up the pumping.
    hosted.host->pump_until([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return answer.get();
  }
  reaper_testing::Hosted hosted;
};

TEST_F(DawCommands, ASendResolvesCatalogueFilesAndPlacesThem) {
  const std::string root = hosted.dir.path() + "/library";
  add_library(1, root, "Foley");
  add_file(1, 5, "doors/a.wav");
  add_file(1, 6, "doors/b.wav");
  // The catalogue rows hold paths relative to the library root, so the sounds must lie at root +
  // "/doors/...", the place a send resolves them to.
  hosted.dir.write_sound("library/doors/a.wav", 2);
  hosted.dir.write_sound("library/doors/b.wav", 1);
  const auto out = call_pumping(
      "daw_send", Json::parse(R"({"req":{"items":[{"libraryId":1,"fileId":5},{"libraryId":1,"fileId":6,"startS":0.5,"endS":1}],"rate":1}})"));
  ASSERT_TRUE(out.ok) << out.value.dump();
  EXPECT_EQ(out.value["placed"], 2);
  const auto items = hosted.host->all_items();
  ASSERT_EQ(items.size(), 2u);
  // The item's id is the library's uuid, a colon and the file id, so file 5 of library 1 ends in
  // ":5".
  EXPECT_EQ(items[0]->takes[0]->strings["P_EXT:orvane_id"], domain::search::testing::lib_uuid(1) + ":5");
  // The second item asks for 0.5 to 1, and 1 - 0.5 gives a length of 0.5.
  EXPECT_EQ(items[1]->values["D_LENGTH"], 0.5);
}

// A refusal's value is an object of code and message. Comparing its dump pins the exact text and
// the order of the keys as well as the code.
TEST_F(DawCommands, RefusalsRejectWithACodeAndAMessage) {
  add_library(1, hosted.dir.path() + "/library");
  struct Case {
    const char* name;
    std::string args;
    std::string rejection;
  };
  // Three rejections need the raw-string delimiter j because their message ends in a parenthesis
  // right before a quote, which would close a plain R"(...)" early. In the last case the test adds
  // no file 1, yet the answer is noSendTarget and not resolveFailed: the target is decided before
  // files are looked up.
  const std::vector<Case> cases = {
      {"no items", R"({"req":{"items":[],"rate":1}})", R"({"code":"noItems","message":"送る項目がありません"})"},
      {"unknown file", R"({"req":{"items":[{"libraryId":1,"fileId":99}],"rate":1}})",
       R"j({"code":"resolveFailed","message":"ファイルが見つかりません (library_id=1, file_id=99)"})j"},
      {"unknown library", R"({"req":{"items":[{"libraryId":7,"fileId":1}],"rate":1}})",
       R"j({"code":"resolveFailed","message":"ライブラリが見つかりません (library_id=7)"})j"},
      {"other host", R"({"req":{"items":[{"libraryId":1,"fileId":1}],"rate":1,"host":"live"}})",
       R"j({"code":"noSendTarget","message":"送る先の DAW がありません (指定: live, 保存: -)"})j"},
  };
  // EXPECT rather than ASSERT lets the remaining cases run after one fails; the name tells which
  // one it was.
  for (const auto& c : cases) {
    const auto out = call_pumping("daw_send", Json::parse(c.args));
    EXPECT_FALSE(out.ok) << c.name;
    EXPECT_EQ(out.value.dump(), c.rejection) << c.name;
  }
  // A request of the wrong shape is the shell's argument error, not a DAW error.
  const auto bad = call("daw_send", Json::parse(R"({"req":{"items":[]}})"));
  // The list is empty too, but the missing `rate` is what gets reported: the shape is checked
  // before the content. The value is a bare string here, without a code.
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.value, "invalid args `req` for command `daw_send`: missing field `rate`");
}

// The order matters: the first load must come before the save to see null. With "none" stored, a
// send that names no host is refused although the fake host is there.
TEST_F(DawCommands, PreferencesAreStoredAndDecideTheTarget) {
  EXPECT_EQ(call("daw_load_prefs", Json::object()).value.dump(), "null");  // nothing stored
  const auto saved = call("daw_save_prefs", Json::parse(R"({"prefs":{"sendTarget":"none","sendOptions":{"gapS":1}}})"));
  ASSERT_TRUE(saved.ok) << saved.value.dump();
  // Just the fields that were saved come back; no defaults are filled in.
  EXPECT_EQ(call("daw_load_prefs", Json::object()).value.dump(), R"({"sendTarget":"none","sendOptions":{"gapS":1}})");
  add_library(1, hosted.dir.path() + "/library");
  const auto out = call_pumping("daw_send", Json::parse(R"({"req":{"items":[{"libraryId":1,"fileId":1}],"rate":1}})"));
  EXPECT_EQ(out.value["code"], "noSendTarget");
}

// An unknown job id is no error: the call succeeds and its value says that nothing was cancelled.
TEST_F(DawCommands, CancelAnswersWhetherASendWasRunning) {
  const auto out = call("daw_send_cancel", Json::parse(R"({"jobId":"nothing-runs"})"));
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.value, false);
}

TEST_F(DawCommands, AnInstalledExtensionShowsInTheStatusAndItsFolderIsRemembered) {
  const std::string reaper = hosted.dir.path() + "/my-reaper";
  // write_sound serves here to put a file of that name into the folder; its bytes are sound, not
  // ini text.
  hosted.dir.write_sound("my-reaper/reaper.ini", 0.01);
  // configDir is passed this once. The status and removal calls below leave it out, so they pass
  // only if the install stored it.
  const auto installed = call("daw_install_host", Json{{"hostId", "reaper"}, {"configDir", reaper}});
  ASSERT_TRUE(installed.ok) << installed.value.dump();
  EXPECT_EQ(installed.value["action"], "installed");
  EXPECT_EQ(installed.value["configDir"], reaper);
  EXPECT_TRUE(std::filesystem::exists(reaper + "/UserPlugins/reaper_orvane.so"));
  const auto status = call("daw_status", Json::object());
  ASSERT_TRUE(status.ok) << status.value.dump();
  EXPECT_EQ(status.value["hosts"][0]["configDir"], reaper);
  EXPECT_EQ(status.value["hosts"][0]["state"], "upToDate");
  EXPECT_EQ(status.value["sendTarget"], "reaper");
  const auto unknown = call("daw_install_host", Json{{"hostId", "live"}});
  EXPECT_EQ(unknown.value.dump(), R"({"code":"hostNotFound","message":"連携先の DAW を知らないか、使えません: live"})");

  // Removal finds the remembered folder; a second one has nothing to remove.
  const auto removed = call("daw_uninstall_host", Json{{"hostId", "reaper"}});
  ASSERT_TRUE(removed.ok) << removed.value.dump();
  EXPECT_EQ(removed.value["removed"], Json::parse(R"(["reaper_orvane.so","reaper_orvane.json"])"));
  EXPECT_FALSE(std::filesystem::exists(reaper + "/UserPlugins/reaper_orvane.so"));
  // Removing again succeeds with an empty list, so a caller can repeat the command without
  // handling an error.
  EXPECT_EQ(call("daw_uninstall_host", Json{{"hostId", "reaper"}}).value["removed"], Json::array());
  // Host ids are compared with their case: "REAPER" is refused just like a DAW that is not known.
  for (const char* id : {"live", "REAPER"}) {
    EXPECT_EQ(call("daw_uninstall_host", Json{{"hostId", id}}).value["code"], "hostNotFound") << id;
  }
}

// What a folder holds, name by name with the bytes of each file.
std::map<std::string, std::string> folder_contents(const std::filesystem::path& folder) {
  // Directory iteration has no fixed order; a map sorted by name lets two snapshots be compared
  // with ==.
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(e.path(), std::ios::binary);
    // The empty braces are the end-of-stream iterator, so the whole file is read, zero bytes
    // included.
    out[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

// Install, two updates, then removal, first by the uninstaller's switch and
// then by the DAW page's own command: UserPlugins holds just what it held
// before, the user's own files (one named like an old backup) untouched.
TEST_F(DawCommands, InstallAndTwoUpdatesAreTakenBackWhole) {
  orvane::testing::ProgramProfile profile;
  // The calls made in this process read these variables, while the program started further down is
  // handed profile.env. Both have to work on the same profile, and ScopedEnv ends the override
  // with the test.
  orvane::testing::ScopedEnv data("ORVANE_E2E_DATA_DIR", profile.data.string());
  orvane::testing::ScopedEnv allowed("ORVANE_ALLOW_TEST_PROFILE_OVERRIDE", "1");
  const auto reaper = profile.data / "daw-hosts" / "reaper";
  const auto plugins = reaper / "UserPlugins";
  std::filesystem::create_directories(plugins);
  // Each stream is a temporary, closed at the end of its statement, so the bytes are on disk
  // before the snapshot is taken.
  std::ofstream(reaper / "reaper.ini") << "[reaper]\n";
  std::ofstream(plugins / "reaper_orvane.so.bak") << "the user's own copy";
  std::ofstream(plugins / "reaper_sws.so") << "another extension";
  // Taken after the user's files are written and before the first install; both removals must lead
  // back to exactly this.
  const auto before = folder_contents(plugins);
  const auto bundle = profile.data / "daw-bundle" / "reaper_orvane.so";
  std::filesystem::create_directories(bundle.parent_path());

  // An ASSERT leaves just the lambda, not the test, and needs the lambda to return void.
  const auto install_three_builds = [&] {
    // The first pair names its type and the others take it over. Build 1 has to answer "installed"
    // in the second round as well, which shows that the removal before it left no trace of an
    // install.
    for (const auto& [build, action] : {std::pair{"build 1", "installed"}, {"build 2", "updated"}, {"build 3", "updated"}}) {
      std::ofstream(bundle, std::ios::binary | std::ios::trunc) << build;
      const auto done = call("daw_install_host", Json{{"hostId", "reaper"}});
      ASSERT_TRUE(done.ok) << done.value.dump();
      EXPECT_EQ(done.value["action"], action) << build;
    }
    // Two files of the user plus the extension and its json make 4, even after two updates: an
    // update leaves no backup behind.
    EXPECT_EQ(folder_contents(plugins).size(), before.size() + 2);
  };

  install_three_builds();
  // This removal runs in a separate process, so it can rely only on what the installs left on
  // disk.
  auto removed = orvane::testing::run_program(ORVANE_PROGRAM, {"--uninstall-daw-links"}, profile.env);
  EXPECT_EQ(removed.code, 0) << removed.err;
  EXPECT_EQ(removed.out, "DAW link (REAPER): removed reaper_orvane.so, reaper_orvane.json\n");
  EXPECT_EQ(folder_contents(plugins), before);

  install_three_builds();
  const auto page = call("daw_uninstall_host", Json{{"hostId", "reaper"}});
  ASSERT_TRUE(page.ok) << page.value.dump();
  EXPECT_EQ(page.value["removed"], Json::parse(R"(["reaper_orvane.so","reaper_orvane.json"])"));
  EXPECT_EQ(folder_contents(plugins), before);
}

// A desktop whose folder chooser answers what the test set.
class ScriptedDesktop : public settings::Desktop {
 public:
  platform::ColorScheme color_scheme() override { return {}; }
  std::vector<std::string> ui_languages() override { return {}; }
  Result<void, std::string> reveal(const std::filesystem::path&) override { return {}; }
  Result<void, std::string> open_folder(const std::filesystem::path&) override { return {}; }
  platform::TitleBarPaint paint_title_bar(std::string_view, std::uint32_t) override { return {}; }
  std::optional<std::vector<std::filesystem::path>> pick(const platform::PickRequest& r) override {
    // Recorded before answering, so a cancelled choice is counted too.
    requests.push_back(r);
    return answer;
  }
  // No value stands for a chooser the user cancelled.
  std::optional<std::vector<std::filesystem::path>> answer;
  std::vector<platform::PickRequest> requests;
};

TEST_F(DawCommands, ThePickedFolderOrNullForACancel) {
  // The test keeps its own pointer beside the registry's, so it can change the answer between two
  // calls.
  auto desktop = std::make_shared<ScriptedDesktop>();
  registry->manage<settings::Desktop>(desktop);
  // The byte 0xff can't occur in UTF-8, but a Linux path may hold it. JSON text can't carry it, so
  // the reply has U+FFFD in its place, the bytes EF BF BD.
  desktop->answer = std::vector<std::filesystem::path>{"/home/me/REAPER \xff"};
  auto out = call("daw_pick_folder", Json::parse(R"({"title":""})"));
  ASSERT_TRUE(out.ok) << out.value.dump();
  EXPECT_EQ(out.value, "/home/me/REAPER \xef\xbf\xbd");
  ASSERT_EQ(desktop->requests.size(), 1u);
  EXPECT_EQ(desktop->requests[0].kind, platform::PickKind::Folder);
  EXPECT_EQ(desktop->requests[0].owner_label, "main");
  // From here on the chooser is cancelled, which the command reports as a success with null and
  // not as an error.
  desktop->answer.reset();
  out = call("daw_pick_folder", Json::parse(R"({"title":"REAPER"})"));
  EXPECT_TRUE(out.ok);
  EXPECT_TRUE(out.value.is_null());
}

// Without a catalogue there are no preferences to find the DAW's folder by:
// the start-up sweep says it is skipped.
TEST(DawStartupSweep, WithoutTheCatalogueItSaysItIsSkipped) {
  orvane::testing::LogCapture log;
  auto host = std::make_shared<domain::change_events::testing::RecordingHost>();
  // The states hold the handle that holds them, as the program's registry
  // does for the life of the process: kept for the life of this one too.
  static auto* registry = new std::shared_ptr<shell::StateRegistry>(std::make_shared<shell::StateRegistry>());
  shell::AppHandle app{*registry, host};
  // The registry is still empty, so no Db is found and the sweep takes its skipping path; the
  // message must appear exactly once.
  manage_daw_states(app);
  EXPECT_EQ(log.count("DAW 連携: 起動時の古い拡張の片付けを行いません (DB が未初期化)"), 1u);
}

}  // namespace
}  // namespace orvane::commands::daw
