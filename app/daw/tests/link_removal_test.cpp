// Removing every DAW link at uninstall: the lines each outcome prints and
// reports, the exit code, and whole runs against a fake REAPER folder with
// and without the databases.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "daw/catalogue.h"
#include "daw/link_removal.h"
#include "database/db.h"
#include "reaper_ext_testing/fake_host.h"

namespace orvane::daw {
namespace {

namespace fs = std::filesystem;
using reaper_testing::TempDir;

// Creates missing parent folders, so tests can name deep paths directly.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}
// A missing file reads as an empty string, so a report that was never written shows up as a failed
// comparison.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// run_link_removal takes the running check as a function. These two fix the answer, so the results
// do not depend on whether a real REAPER is open on the machine.
bool never_running(const DawHost&) { return false; }
bool always_running(const DawHost&) { return true; }

// HostRemoval stores the address of this host, so this has to return a reference to the
// catalogue's entry and not a copy.
const DawHost& reaper() { return *find_daw_host("reaper"); }

// Makes an outcome by hand, without touching the disk, so the wording and the exit code can be
// tested for states that are hard to produce for real.
HostRemoval removal(std::vector<std::string> removed, std::optional<fs::path> dir, size_t leftovers, bool running,
                    std::optional<DawCommandError> error = std::nullopt) {
  HostRemoval r;
  r.host = &reaper();
  r.removed = std::move(removed);
  r.ext_dir = std::move(dir);
  r.leftovers = leftovers;
  r.running = running;
  r.error = std::move(error);
  return r;
}

// The console line is short; the report line also gives the folder and whether the DAW was
// running. An error replaces the usual text in both.
TEST(LinkRemovalLines, EachOutcomeOnTheConsoleAndInTheReport) {
  const DawCommandError refused{DawErrorCode::Io, "消せません (/r/UserPlugins): Permission denied"};
  struct Case {
    const char* name;
    HostRemoval removal;
    std::string console;
    std::string report;
  };
  // On the console, running matters only together with leftovers: "both files" has it set and the
  // line does not mention it. In the last case the console prints names as they are, while the
  // report escapes quotes, backslashes and line feeds, and turns the byte FF in the folder into
  // U+FFFD.
  const std::vector<Case> cases = {
      {"nothing there", removal({}, fs::path("/r/UserPlugins"), 0, false), "DAW link (REAPER): nothing to remove",
       "REAPER: 消したもの [] (/r/UserPlugins) / REAPER の起動中=false"},
      {"both files", removal({"reaper_orvane.so", "reaper_orvane.json"}, fs::path("/r/UserPlugins"), 0, true),
       "DAW link (REAPER): removed reaper_orvane.so, reaper_orvane.json",
       R"(REAPER: 消したもの ["reaper_orvane.so", "reaper_orvane.json"] (/r/UserPlugins) / REAPER の起動中=true)"},
      {"kept by the running DAW", removal({"reaper_orvane.so"}, fs::path("/r/UserPlugins"), 1, true),
       "DAW link (REAPER): removed reaper_orvane.so; 1 file(s) were left in place because REAPER is running and "
       "still has it loaded",
       R"(REAPER: 消したもの ["reaper_orvane.so"] (/r/UserPlugins) / REAPER の起動中=true / 読み込み中などで消せずに残ったもの 1 件 (先頭が . で始まる .old- の名前。DAW を閉じた後に手で消せます))"},
      {"undeletable while closed", removal({}, fs::path("/r/UserPlugins"), 2, false),
       "DAW link (REAPER): nothing to remove; 2 file(s) were left in place because it could not be deleted",
       "REAPER: 消したもの [] (/r/UserPlugins) / REAPER の起動中=false / 読み込み中などで消せずに残ったもの 2 件 "
       "(先頭が . で始まる .old- の名前。DAW を閉じた後に手で消せます)"},
      {"no folder known", removal({}, std::nullopt, 0, false), "DAW link (REAPER): nothing to remove",
       "REAPER: 消したもの [] ((場所が決まらないため何もしていません)) / REAPER の起動中=false"},
      {"failure", removal({}, fs::path("/r/UserPlugins"), 0, false, refused),
       "DAW link (REAPER): could not remove the files Orvane placed (Io). They were left in place. See "
       "logs/daw-uninstall.log.",
       "REAPER: 外せませんでした (/r/UserPlugins) [Io] 消せません (/r/UserPlugins): Permission denied"},
      // Names are written escaped, a folder that is not UTF-8 readable.
      {"odd names", removal({"a\\b", "say \"hi\"\n"}, fs::path("/r/\xff" "x"), 0, false),
       "DAW link (REAPER): removed a\\b, say \"hi\"\n",
       R"(REAPER: 消したもの ["a\\b", "say \"hi\"\n"] (/r/)" "\xEF\xBF\xBD" R"(x) / REAPER の起動中=false)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(removal_console_line(c.removal), c.console) << c.name;
    EXPECT_EQ(removal_report_line(c.removal), c.report) << c.name;
  }
}

// One host is enough for 10, but the same host must be running and have either leftovers or an
// error. In "one of two" the first host gives no reason and the second, running with one leftover,
// does. Three leftovers of a closed DAW still give 0.
TEST(LinkRemovalLines, TheExitCodeIsTenOnlyWhenARunningDawKeptSomething) {
  const DawCommandError error{DawErrorCode::Io, "x"};
  struct Case {
    const char* name;
    std::vector<HostRemoval> removals;
    int code;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, 0},
      {"clean while running", {removal({"a"}, fs::path("/r"), 0, true)}, 0},
      {"leftovers while closed", {removal({}, fs::path("/r"), 3, false)}, 0},
      {"error while closed", {removal({}, fs::path("/r"), 0, false, error)}, 0},
      {"leftovers while running", {removal({}, fs::path("/r"), 1, true)}, 10},
      {"error while running", {removal({}, fs::path("/r"), 0, true, error)}, 10},
      {"one of two", {removal({}, fs::path("/r"), 0, false), removal({}, fs::path("/s"), 1, true)}, 10},
  };
  for (const auto& c : cases) EXPECT_EQ(removal_exit_code(c.removals), c.code) << c.name;
}

// Each line is indented by two spaces under the heading, and with no lines the heading stands
// alone.
TEST(LinkRemovalLines, TheReportBlock) {
  EXPECT_EQ(removal_report_block(1700000000, {"one", "two"}),
            "[unix 1700000000] Orvane 0.7.4 アンインストーラーから DAW 連携を外す\n  one\n  two\n");
  // A clock before 1970 is written as 0.
  EXPECT_EQ(removal_report_block(-5, {}), "[unix 0] Orvane 0.7.4 アンインストーラーから DAW 連携を外す\n");
}

// A test profile's data folder: REAPER's folder inside it, the databases
// under db_v5 and the report under logs.
class LinkRemovalRunTest : public ::testing::Test {
 protected:
  // Only sets paths: neither the database folder nor the log folder is created. A test therefore
  // starts without a database unless it stores prefs or writes one.
  LinkRemovalRunTest() {
    folders.profile = data();
    folders.db_dir = data() / "db_v5";
    folders.logs_dir = data() / "logs";
  }
  fs::path data() const { return fs::path(dir.path()) / "data"; }
  // The folder that is used when no settings choose another, found through the profile.
  fs::path plugins() const { return data() / "daw-hosts" / "reaper" / "UserPlugins"; }
  fs::path log() const { return data() / "logs" / "daw-uninstall.log"; }
  void install_fake_extension(const fs::path& folder) {
    write(folder / "reaper_orvane.so", "ext");
    write(folder / "reaper_orvane.json", "{}");
  }
  // The databases are closed before this returns, so the run under test opens them itself and
  // reads what was saved. A failed ASSERT leaves only this helper, not the test that called it.
  void store_prefs(const std::string& prefs) {
    auto db = infra::database::open_databases(*folders.db_dir, false);
    ASSERT_TRUE(db) << db.error().display();
    ASSERT_TRUE(save_daw_prefs(*db, json::Json::parse(prefs)));
    infra::database::close_databases(*db);
  }
  TempDir dir;
  LinkRemovalFolders folders;
};

// Two runs on the same folder: the first removes Orvane's two files and leaves the other plugin,
// the second finds nothing and still adds its block.
TEST_F(LinkRemovalRunTest, WithoutDatabaseTheDefaultFolderIsCleanedAndEachRunAppendsABlock) {
  install_fake_extension(plugins());
  write(plugins() / "other_plugin.so", "not ours");
  auto first = run_link_removal(folders, 1700000000, &never_running);
  EXPECT_EQ(first.exit_code, 0);
  EXPECT_EQ(first.console, (std::vector<std::string>{"DAW link (REAPER): removed reaper_orvane.so, reaper_orvane.json"}));
  EXPECT_FALSE(fs::exists(plugins() / "reaper_orvane.so"));
  EXPECT_TRUE(fs::exists(plugins() / "other_plugin.so"));
  const std::string block1 =
      "[unix 1700000000] Orvane 0.7.4 アンインストーラーから DAW 連携を外す\n"
      "  データベースが無いため、DAW の既定の設定フォルダだけを見ます\n"
      "  REAPER: 消したもの [\"reaper_orvane.so\", \"reaper_orvane.json\"] (" + plugins().string() +
      ") / REAPER の起動中=false\n"
      "  終了コード 0\n";
  // The whole report is compared, which fixes the order of its lines: heading, note about the
  // database, one line for the host, exit code.
  EXPECT_EQ(read(log()), block1);
  // The report and its folder are for the owner only, 0600 and 0700. The mask keeps just the nine
  // permission bits.
  EXPECT_EQ(fs::status(log()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(log().parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  // The report only grows; a run with nothing left says so.
  auto second = run_link_removal(folders, 1700000001, &never_running);
  EXPECT_EQ(second.console, (std::vector<std::string>{"DAW link (REAPER): nothing to remove"}));
  const std::string text = read(log());
  // An ASSERT, because the next line cuts the text at block1.size(), and substr throws if the text
  // is shorter than that.
  ASSERT_EQ(text.rfind(block1, 0), 0u) << text;
  EXPECT_EQ(text.substr(block1.size()).rfind("[unix 1700000001] Orvane 0.7.4", 0), 0u) << text;
}

// Both folders hold the extension, so the test shows not only that the chosen one is cleaned but
// that the default one is left alone.
TEST_F(LinkRemovalRunTest, TheFolderChosenInTheSettingsIsTheOneCleaned) {
  const fs::path chosen = fs::path(dir.path()) / "chosen" / "UserPlugins";
  install_fake_extension(chosen);
  install_fake_extension(plugins());
  // The settings store the REAPER folder, not UserPlugins, hence the parent path. The run adds
  // UserPlugins itself, as the folder in the report shows.
  store_prefs(R"({"hosts":{"reaper":{"configDir":")" + chosen.parent_path().string() + R"("}}})");
  auto run = run_link_removal(folders, 1, &never_running);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_FALSE(fs::exists(chosen / "reaper_orvane.so"));
  EXPECT_TRUE(fs::exists(plugins() / "reaper_orvane.so"));
  const std::string text = read(log());
  // With a readable database the report has no note about falling back, so the word for database
  // must not appear at all.
  EXPECT_EQ(text.find("データベース"), std::string::npos) << text;
  EXPECT_NE(text.find("(" + chosen.string() + ")"), std::string::npos) << text;
}

// A database that cannot be opened does not stop the removal or change the exit code. The report
// gives the folder and a reason; the comparison ends before the reason.
TEST_F(LinkRemovalRunTest, UnreadableDatabaseFallsBackToTheDefaultFolder) {
  install_fake_extension(plugins());
  write(*folders.db_dir / "core.db", "this is not a database file, and it is long enough to be read as one");
  auto run = run_link_removal(folders, 1, &never_running);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_FALSE(fs::exists(plugins() / "reaper_orvane.so"));
  const std::string text = read(log());
  const std::string note = "  データベースを開けないため、DAW の既定の設定フォルダだけを見ます (" + folders.db_dir->string() + "): ";
  EXPECT_NE(text.find(note), std::string::npos) << text;
}

TEST_F(LinkRemovalRunTest, AFailedRemovalGivesTenOnlyWhileTheDawRuns) {
  // A linked extension folder is never cleaned through: the removal fails.
  const fs::path real = fs::path(dir.path()) / "elsewhere";
  install_fake_extension(real);
  // Only the parent is created, because UserPlugins itself has to be the link.
  fs::create_directories(plugins().parent_path());
  fs::create_directory_symlink(real, plugins());
  auto closed = run_link_removal(folders, 1, &never_running);
  EXPECT_EQ(closed.exit_code, 0);
  ASSERT_EQ(closed.console.size(), 1u);
  EXPECT_EQ(closed.console[0],
            "DAW link (REAPER): could not remove the files Orvane placed (Io). They were left in place. See "
            "logs/daw-uninstall.log.");
  EXPECT_TRUE(fs::exists(real / "reaper_orvane.so"));
  // The first run removed nothing, so this one meets the same folder and the same failure. Only
  // the running check differs, and it alone turns the exit code from 0 into 10.
  auto running = run_link_removal(folders, 2, &always_running);
  EXPECT_EQ(running.exit_code, 10);
  const std::string text = read(log());
  EXPECT_NE(text.find("  REAPER: 外せませんでした (" + plugins().string() + ") [Io] "), std::string::npos) << text;
  EXPECT_NE(text.find("  終了コード 10\n"), std::string::npos) << text;
}

// Trouble with the report is told on the last console line and does not count as a failed removal.
// Without a log folder setting, none is created on the quiet.
TEST_F(LinkRemovalRunTest, TheReportFolderMissingOrUnwritable) {
  folders.logs_dir.reset();
  auto none = run_link_removal(folders, 1, &never_running);
  EXPECT_EQ(none.console.back(), "DAW link: no log folder (Orvane data folder not found)");
  EXPECT_FALSE(fs::exists(data() / "logs"));

  folders.logs_dir = data() / "logs";
  // A folder under the report's name makes opening it for writing fail for every user, root
  // included, which permissions alone would not.
  fs::create_directories(log());  // a folder where the report goes
  auto blocked = run_link_removal(folders, 1, &never_running);
  EXPECT_EQ(blocked.exit_code, 0);
  EXPECT_EQ(blocked.console.back(), "DAW link: could not write logs/daw-uninstall.log (IsADirectory)");
}

}  // namespace
}  // namespace orvane::daw
