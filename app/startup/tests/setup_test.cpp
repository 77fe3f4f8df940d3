#include "startup/setup.h"

#include <gtest/gtest.h>

#include "base/logging.h"
#include "fake_services.h"
#include "recording_host.h"
#include "startup/cli_listener.h"
#include "startup/entry.h"
#include "startup/exit_callback.h"
#include "startup/fatal.h"
#include "startup/flags.h"
#include "test_support/temp_dir.h"

namespace orvane::startup {
namespace {
using orvane::testing::TempDir;
using orvane::testing::write_text;
using testing::RecordingHost;

class ScriptedDatabase final : public DatabaseService {
 public:
  explicit ScriptedDatabase(DbOpenError e) : error_(std::move(e)) {}
  Result<std::shared_ptr<StartupCatalogue>, DbOpenError> open(const fs::path&) override {
    return unexpected(error_);
  }

 private:
  DbOpenError error_;
};

// Runs set-up in a death-test child with a database that fails to open, the
// window's language set to `locale`.
void setup_with_failing_database(const fs::path& data, DbOpenError error, const char* locale = "ja") {
  write_text(data / "splash-locale", locale);
  ::setenv("ORVANE_E2E_DATA_DIR", data.c_str(), 1);
  ::setenv("ORVANE_ALLOW_TEST_PROFILE_OVERRIDE", "1", 1);
  auto host = std::make_shared<RecordingHost>();
  host->headless_ = true;
  shell::AppHandle app(std::make_shared<shell::StateRegistry>(), host);
  static shell::AppContext context = make_app_context("9.9.9");
  SetupInputs in{&context, {}};
  in.wiring.database = std::make_shared<ScriptedDatabase>(std::move(error));
  setup(app, in);
}

TEST(FatalDatabaseDeathTest, SchemaTooNewEndsWithExitCode1) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  orvane::testing::DeathTestDir tmp;
  EXPECT_EXIT(setup_with_failing_database(tmp.path(), {DbOpenError::Kind::SchemaTooNew, "core", 9, 5, ""}),
              ::testing::ExitedWithCode(1),
              "\\[startup\\] schema too new: core.db v9 > 対応 v5(.|\n)*データベース側 v9 / このアプリの対応 v5");
}

TEST(FatalDatabaseDeathTest, UnopenableDatabaseEndsWithExitCode1) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  orvane::testing::DeathTestDir tmp;
  EXPECT_EXIT(setup_with_failing_database(tmp.path(), {DbOpenError::Kind::Other, "", 0, 0, "io error: gone"}),
              ::testing::ExitedWithCode(1),
              "\\[startup\\] db open failed: io error: gone(.|\n)*データベースを開けません。");
}

// A damaged file is one more database that cannot be opened: the same texts,
// naming the file and what is wrong with it.
TEST(FatalDatabaseDeathTest, DamagedDatabaseGetsTheOpenFailureTexts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  orvane::testing::DeathTestDir tmp;
  EXPECT_EXIT(setup_with_failing_database(
                  tmp.path(), {DbOpenError::Kind::Damaged, "/data/analysis.db", 0, 0, "先頭のヘッダがありません"}),
              ::testing::ExitedWithCode(1),
              "\\[startup\\] db open failed: /data/analysis.db: 先頭のヘッダがありません\n(.|\n)*"
              "データベースを開けません。\n\n/data/analysis.db: 先頭のヘッダがありません\n\n"
              "ストレージが取り外されている");
}

// The start-up's dialogs speak the language the window was last set to.
TEST(FatalDatabaseDeathTest, TheDialogSpeaksTheWindowsLanguage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* locale;
    const char* says;
  };
  const Case cases[] = {
      {"en", "Orvane cannot start: The database cannot be opened.\n\nio error: gone\n\nThe storage may have been removed"},
      {"zh-Hant", "無法啟動 Orvane: 無法開啟資料庫。\n\nio error: gone\n\n儲存裝置可能已被移除"},
      {"ja", "Orvane を起動できません: データベースを開けません。\n\nio error: gone\n\nストレージが取り外されている"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    orvane::testing::DeathTestDir tmp;
    EXPECT_EXIT(setup_with_failing_database(tmp.path(), {DbOpenError::Kind::Other, "", 0, 0, "io error: gone"}, c.locale),
                ::testing::ExitedWithCode(1), c.says);
  }
}

// The portable web view folder's box, shown by the entry before set-up, in the
// window's language too: a translation missing from the catalogue (or an id
// that does not match it) would leave it in Japanese.
TEST(StartupTexts, TheWebViewFolderBoxSpeaksTheWindowsLanguage) {
  struct Case {
    const char* locale;
    const char* says;
  };
  const Case cases[] = {
      {"en", "The portable edition's data folder could not be created.\n\n/media/usb/Carry/local/linux/webview\n\n"
             "The medium may be read-only (a locked USB stick, for one) or the folder nested too deep.\n"
             "Move the portable folder to a writable drive, closer to its root."},
      {"zh-Hans", "无法创建便携版的数据文件夹。\n\n/media/usb/Carry/local/linux/webview\n\n介质可能无法写入"},
      {"zh-Hant", "無法建立可攜版的資料資料夾。\n\n/media/usb/Carry/local/linux/webview\n\n媒體可能無法寫入"},
      {"ja", "ポータブル版のデータ置き場を作成できませんでした。\n\n/media/usb/Carry/local/linux/webview\n\n"
             "書き込みできないメディア (読み取り専用の USB など) か、フォルダの階層が深すぎる可能性があります。\n"
             "書き込み可能なドライブの、より浅い場所に置き直してください。"},
  };
  TempDir tmp;
  ::setenv("ORVANE_E2E_DATA_DIR", tmp.path().c_str(), 1);
  ::setenv("ORVANE_ALLOW_TEST_PROFILE_OVERRIDE", "1", 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    write_text(tmp / "splash-locale", c.locale);
    EXPECT_TRUE(webview_data_dir_box("/media/usb/Carry/local/linux/webview").starts_with(c.says))
        << webview_data_dir_box("/media/usb/Carry/local/linux/webview");
  }
}

TEST(AppContext, BothWindowsAreCreatedHidden) {
  shell::AppContext context = make_app_context("9.9.9");
  ASSERT_EQ(context.windows.size(), 2u);
  for (const auto& w : context.windows) {
    EXPECT_TRUE(w.create_at_start) << w.label;
    EXPECT_FALSE(w.visible) << w.label << " would flash before its page is drawn";
  }
}

TEST(ExitCallback, SplashClosedByHandQuitsWithoutExitSteps) {
  reset_flags_for_tests();
  auto host = std::make_shared<RecordingHost>();
  shell::AppHandle app(std::make_shared<shell::StateRegistry>(), host);
  on_run_event(app, {shell::RunEventKind::WindowDestroyed, "splashscreen"});
  ASSERT_EQ(host->exits().size(), 1u);
  EXPECT_EQ(host->exits()[0], std::make_pair(0, false));

  // Once the application closed the splash itself, its destruction is ordinary.
  mark_splash_closed();
  on_run_event(app, {shell::RunEventKind::WindowDestroyed, "splashscreen"});
  EXPECT_EQ(host->exits().size(), 1u);
  EXPECT_FALSE(app_exiting());

  host->add_window("help", true);
  on_run_event(app, {shell::RunEventKind::WindowDestroyed, "main"});
  EXPECT_TRUE(app_exiting());
  EXPECT_EQ(host->ops(), std::vector<std::string>{"close:help"});
}

TEST(ExitCallback, ExitStopsTheListenerAndRemovesEndpointFiles) {
  reset_flags_for_tests();
  TempDir tmp;
  ::setenv("ORVANE_E2E_DATA_DIR", (tmp / "data").c_str(), 1);
  ::setenv("ORVANE_ALLOW_TEST_PROFILE_OVERRIDE", "1", 1);
  ::setenv("XDG_RUNTIME_DIR", tmp.path().c_str(), 1);
  auto host = std::make_shared<RecordingHost>();
  shell::AppHandle app(std::make_shared<shell::StateRegistry>(), host);
  auto listener = start_cli_listener(app, tmp / "data", make_unavailable_cli_handler());
  ASSERT_TRUE(listener) << listener.error();
  app.state().manage(std::make_shared<CliListenerHandle>(*listener));
  write_text(tmp / "data" / "mcp-endpoint.json", "{}");
  write_text(tmp / "data" / "mcp-endpoint.json.tmp", "{}");
  write_text(tmp / "data" / "config.json", "{}");

  on_run_event(app, {shell::RunEventKind::Exit, ""});
  EXPECT_TRUE(app_exiting());
  EXPECT_TRUE(listener->stop->load());
  EXPECT_FALSE(fs::exists(tmp / "data" / "mcp-endpoint.json"));
  EXPECT_FALSE(fs::exists(tmp / "data" / "mcp-endpoint.json.tmp"));
  EXPECT_TRUE(fs::exists(tmp / "data" / "config.json"));
}

TEST(SecondStart, BringsTheSplashOrTheMainWindowForward) {
  struct Case {
    const char* name;
    bool splash, splash_visible, main;
    std::vector<std::string> ops;
  };
  const Case cases[] = {
      {"splash showing", true, true, true, {"focus:splashscreen"}},
      {"splash hidden", true, false, true, {"show:main", "unminimize:main", "focus:main"}},
      {"main only", false, false, true, {"show:main", "unminimize:main", "focus:main"}},
      {"no window", false, false, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto host = std::make_shared<RecordingHost>();
    if (c.splash) host->add_window("splashscreen", c.splash_visible);
    if (c.main) host->add_window("main", false);
    on_second_start(shell::AppHandle(std::make_shared<shell::StateRegistry>(), host));
    EXPECT_EQ(host->ops(), c.ops);
  }
}

}  // namespace
}  // namespace orvane::startup
