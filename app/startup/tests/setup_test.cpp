/*
 * Checks what the user meets when a start fails, ends or is repeated: the dialogs and log lines,
 * the windows' first state, the exit callback and the second start. Fatal cases run set-up in a
 * death-test child, because it ends the process, and match the log line and the dialog on standard
 * error. The other tests call the text functions directly, or send events to an app over a
 * RecordingHost and read the operations it recorded. The data folder and the language often reach
 * the code through environment variables and the splash-locale file, which must be in place before
 * the call.
 */
#include "startup/setup.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/logging.h"
#include "database/damage.h"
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

// Hiragana or katakana (U+3040 to U+30FF): Japanese, where Chinese has none.
bool has_kana(const std::string& text) {
  // In UTF-8 the range runs from E3 81 80 to E3 83 BF, so two bytes decide. The full stop that
  // Chinese shares with Japanese is E3 80 82 and does not match. The casts matter where char is
  // signed: 0xE3 would be negative and never equal. Writing i + 1 < size() keeps an empty text
  // from wrapping below zero.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    const auto lead = static_cast<unsigned char>(text[i]), next = static_cast<unsigned char>(text[i + 1]);
    if (lead == 0xE3 && next >= 0x81 && next <= 0x83) return true;
  }
  return false;
}

// Fails each open with a copy of the same error, whatever folder it is given, so set-up takes its
// fatal path without a broken file on the disk.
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
  // Written before setup() runs, because the dialog is worded during that call and the process
  // ends there.
  write_text(data / "splash-locale", locale);
  ::setenv("ORVANE_E2E_DATA_DIR", data.c_str(), 1);
  ::setenv("ORVANE_ALLOW_TEST_PROFILE_OVERRIDE", "1", 1);
  auto host = std::make_shared<RecordingHost>();
  // Nobody can answer a box in the child; the tests look for the dialog's text on standard error.
  host->headless_ = true;
  shell::AppHandle app(std::make_shared<shell::StateRegistry>(), host);
  // SetupInputs keeps a pointer to the context, so the context is static and outlives this
  // function's other locals.
  static shell::AppContext context = make_app_context("9.9.9");
  SetupInputs in{&context, {}};
  in.wiring.database = std::make_shared<ScriptedDatabase>(std::move(error));
  setup(app, in);
}

TEST(FatalDatabaseDeathTest, SchemaTooNewEndsWithExitCode1) {
  // In this style the child starts the test program again and runs this body up to EXPECT_EXIT, so
  // the lines before it take effect in both processes.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  orvane::testing::DeathTestDir tmp;
  // "core", 9 and 5 must come back as "core.db v9 > supported v5" in the log line and as v9 and v5
  // in the dialog. The (.|\n)* spans the lines between them, so the log line has to come first.
  EXPECT_EXIT(setup_with_failing_database(tmp.path(), {DbOpenError::Kind::SchemaTooNew, "core", 9, 5, ""}),
              ::testing::ExitedWithCode(1),
              "\\[startup\\] schema too new: core.db v9 > supported v5(.|\n)*データベース側 v9 / このアプリの対応 v5");
}

TEST(FatalDatabaseDeathTest, UnopenableDatabaseEndsWithExitCode1) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  orvane::testing::DeathTestDir tmp;
  // This kind carries only its text; the name is empty, both versions are 0, and the pattern
  // expects neither.
  EXPECT_EXIT(setup_with_failing_database(tmp.path(), {DbOpenError::Kind::Other, "", 0, 0, "io error: gone"}),
              ::testing::ExitedWithCode(1),
              "\\[startup\\] db open failed: io error: gone(.|\n)*データベースを開けません。");
}

// A damaged file is named with what is wrong with it, and the advice is a
// damaged file's (a backup, or moving it aside): no storage to connect.
TEST(FatalDatabaseDeathTest, DamagedDatabaseIsNamedWithTheAdviceForADamagedFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  orvane::testing::DeathTestDir tmp;
  DbOpenError damaged{DbOpenError::Kind::Damaged, "/data/analysis.db", 0, 0, "SQLite のデータベースではありません"};
  // Both texts given here are Japanese, so the English sentence expected below can only be found
  // through the id.
  damaged.reason = {"native.db.not-sqlite", "SQLite のデータベースではありません (先頭のヘッダがありません)", {}};
  EXPECT_EXIT(setup_with_failing_database(tmp.path(), damaged, "en"), ::testing::ExitedWithCode(1),
              "\\[startup\\] damaged database: /data/analysis.db: It is not an SQLite database \\(its header is "
              "missing\\)\n(.|\n)*The database file is damaged.\n\n/data/analysis.db\nIt is not an SQLite database "
              "\\(its header is missing\\)\n\nThe start was stopped without touching this file.\nRestore it from a "
              "backup, or move this file elsewhere");
}

// Each damage in each language of the box: the reason in the box's language
// (none of the Japanese left in another language), and the same advice for all.
TEST(StartupTexts, EachDamageIsWordedInTheBoxsLanguage) {
  namespace db = infra::database;
  struct Case {
    db::DamageKind kind;
    std::vector<std::string> values;
    std::map<std::string, std::string> says;  // locale -> the reason
  };
  // The values fill the gaps of the reason by position, not by the order in which they appear:
  // {"file_tags", "33"} reads "file_tags のページ 33" in Japanese but "Page 33 of file_tags" in
  // English. Kinds without gaps pass an empty list.
  const std::vector<Case> cases = {
      {db::DamageKind::Folder, {},
       {{"ja", "ファイルではなくフォルダになっています"}, {"en", "It is a folder, not a file"}, {"zh-Hans", "它是文件夹而不是文件"},
        {"zh-Hant", "它是資料夾而不是檔案"}}},
      {db::DamageKind::NotRegularFile, {},
       {{"ja", "通常のファイルではありません"}, {"en", "It is not a regular file"}, {"zh-Hans", "不是普通文件"},
        {"zh-Hant", "不是一般檔案"}}},
      {db::DamageKind::EmptyBesideLibraries, {},
       {{"ja", "0 バイトです (ライブラリのフォルダがあるため、初回起動とはみなしません)"},
        {"en", "It is 0 bytes (there are library folders, so it is not taken for a first start)"},
        {"zh-Hans", "大小为 0 字节（存在音效库的文件夹，因此不视为首次启动）"},
        {"zh-Hant", "大小為 0 位元組（存在音效庫的資料夾，因此不視為首次啟動）"}}},
      {db::DamageKind::NotSqlite, {},
       {{"ja", "SQLite のデータベースではありません (先頭のヘッダがありません)"},
        {"en", "It is not an SQLite database (its header is missing)"},
        {"zh-Hans", "不是 SQLite 数据库（缺少开头的文件头）"},
        {"zh-Hant", "不是 SQLite 資料庫（缺少開頭的檔頭）"}}},
      {db::DamageKind::ForeignSchema, {"journal, notes"},
       {{"ja", "Orvane のデータベースではありません (Orvane の版の記録がなく、別の表 journal, notes があります)。"
               "別のプログラムのファイルが置かれていないか確かめてください"},
        {"en", "It is not an Orvane database (it has no record of Orvane's versions, but other tables: journal, notes). "
               "Check that no file of another program was put in its place"},
        {"zh-Hans", "不是 Orvane 的数据库（没有 Orvane 的版本记录，却有其他表 journal, notes）。请确认是否放入了其他程序的文件"},
        {"zh-Hant", "不是 Orvane 的資料庫（沒有 Orvane 的版本紀錄，卻有其他資料表 journal, notes）。請確認是否放入了其他程式的檔案"}}},
      {db::DamageKind::PageDamaged, {"file_tags", "33"},
       {{"ja", "file_tags のページ 33 が読めません"}, {"en", "Page 33 of file_tags cannot be read"},
        {"zh-Hans", "file_tags 的第 33 页无法读取"}, {"zh-Hant", "file_tags 的第 33 頁無法讀取"}}},
      {db::DamageKind::IntegrityFailed, {"database disk image is malformed"},
       {{"ja", "整合性の検査に失敗しました: database disk image is malformed"},
        {"en", "The integrity check failed: database disk image is malformed"},
        {"zh-Hans", "完整性检查失败：database disk image is malformed"},
        {"zh-Hant", "完整性檢查失敗：database disk image is malformed"}}},
  };
  // One advice for each language, whatever the damage: a kind with an advice of its own would fail
  // the check at the end of the box.
  const std::map<std::string, std::string> advice = {
      {"ja", "バックアップから戻すか、このファイルを別の場所へ移してから、もう一度起動してください。"},
      {"en", "Restore it from a backup, or move this file elsewhere, then start again."},
      {"zh-Hans", "请从备份恢复，或将此文件移到其他位置后再次启动。"},
      {"zh-Hant", "請從備份還原，或將此檔案移到其他位置後再次啟動。"},
  };
  for (const auto& c : cases) {
    // Takes the way from a damage to its dialog: the kind gives an id, a Japanese text and the
    // values, these make a NativeText, and the box translates that. damage_reason gives the
    // finished Japanese sentence without a locale.
    const db::Damage damage{c.kind, c.values};
    const auto w = db::damage_wording(damage);
    const NativeText reason{std::string(w.id), std::string(w.japanese), w.values};
    EXPECT_EQ(db::damage_reason(damage), c.says.at("ja"));
    for (const auto& [locale, says] : c.says) {
      SCOPED_TRACE(locale + ": " + says);
      const std::string box = damaged_database_box(locale, "/data/core.db", reason);
      // The line breaks on both sides make the path and the reason whole lines of their own, so
      // extra words beside either would fail.
      EXPECT_NE(box.find("\n/data/core.db\n" + says + "\n"), std::string::npos) << box;
      EXPECT_TRUE(box.ends_with(advice.at(locale))) << box;
      // Kana belongs in the Japanese box, so only the other languages are searched for it. This
      // catches a leftover sentence that the checks for the expected texts would miss.
      if (locale != "ja") {
        EXPECT_FALSE(has_kana(box)) << box;
      }
    }
    // The log line takes no locale and is English for each damage, whatever language the box uses.
    EXPECT_EQ(damaged_database_line("/data/core.db", reason), "[startup] damaged database: /data/core.db: " + c.says.at("en") + "\n");
  }
}

// The start-up's dialogs speak the language the window was last set to.
TEST(FatalDatabaseDeathTest, TheDialogSpeaksTheWindowsLanguage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* locale;
    const char* says;
  };
  // The texts serve as regular expressions, in which a dot stands for any character. They stop
  // inside the advice, so only its beginning is fixed here.
  const Case cases[] = {
      {"en", "Orvane cannot start: The database cannot be opened.\n\nio error: gone\n\nThe storage may have been removed"},
      {"zh-Hant", "無法啟動 Orvane: 無法開啟資料庫。\n\nio error: gone\n\n儲存裝置可能已被移除"},
      {"ja", "Orvane を起動できません: データベースを開けません。\n\nio error: gone\n\nストレージが取り外されている"},
  };
  // Each case has its own folder and its own child process, since a process can end only once.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    orvane::testing::DeathTestDir tmp;
    EXPECT_EXIT(setup_with_failing_database(tmp.path(), {DbOpenError::Kind::Other, "", 0, 0, "io error: gone"}, c.locale),
                ::testing::ExitedWithCode(1), c.says);
  }
}

// The dialog for a page lost twice speaks one language, the window's.
TEST(StartupTexts, ThePageLostDialogSpeaksOnlyTheWindowsLanguage) {
  struct Case {
    const char* locale;
    const char* headline;
    const char* advice;
  };
  const Case cases[] = {
      {"ja", "ウィンドウが応答しなくなり、復元できませんでした。",
       "Orvane を終了して起動し直してください (ライブラリと設定はそのまま残ります)。"},
      {"en", "The window stopped working and could not be restored.",
       "Close Orvane and start it again; your libraries and settings are kept."},
      {"zh-Hans", "窗口停止响应，无法恢复。", "请关闭 Orvane 后重新启动（音效库和设置都会保留）。"},
      {"zh-Hant", "視窗停止回應，無法復原。", "請關閉 Orvane 後重新啟動（音效庫與設定都會保留）。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    // The locale is passed in, so neither a data folder nor a splash-locale file is needed.
    // Comparing whole strings rules out a second language added after the first.
    const auto [headline, advice] = page_lost_texts_in(c.locale);
    EXPECT_EQ(headline, c.headline);
    EXPECT_EQ(advice, c.advice);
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
  // These are beginnings only. The two Chinese entries stop early in the advice, while the English
  // and Japanese ones run through the last sentence quoted here.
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
    // The file is rewritten in each pass within one process, so the language has to be read at the
    // call; one remembered from the first pass would fail the second.
    write_text(tmp / "splash-locale", c.locale);
    EXPECT_TRUE(webview_data_dir_box("/media/usb/Carry/local/linux/webview").starts_with(c.says))
        << webview_data_dir_box("/media/usb/Carry/local/linux/webview");
  }
}

TEST(AppContext, BothWindowsAreCreatedHidden) {
  shell::AppContext context = make_app_context("9.9.9");
  // An assertion that stops the test, because the loop below would pass on an empty list without
  // checking anything.
  ASSERT_EQ(context.windows.size(), 2u);
  for (const auto& w : context.windows) {
    EXPECT_TRUE(w.create_at_start) << w.label;
    EXPECT_FALSE(w.visible) << w.label << " would flash before its page is drawn";
  }
}

TEST(ExitCallback, SplashClosedByHandQuitsWithoutExitSteps) {
  // The flags belong to the whole process, so those set by an earlier test would otherwise decide
  // what the events do here.
  reset_flags_for_tests();
  auto host = std::make_shared<RecordingHost>();
  shell::AppHandle app(std::make_shared<shell::StateRegistry>(), host);
  on_run_event(app, {shell::RunEventKind::WindowDestroyed, "splashscreen"});
  ASSERT_EQ(host->exits().size(), 1u);
  EXPECT_EQ(host->exits()[0], std::make_pair(0, false));

  // Once the application closed the splash itself, its destruction is ordinary.
  mark_splash_closed();
  // The same event as above; only the mark differs, and the number of exits stays at 1.
  on_run_event(app, {shell::RunEventKind::WindowDestroyed, "splashscreen"});
  EXPECT_EQ(host->exits().size(), 1u);
  EXPECT_FALSE(app_exiting());

  // Gives the exit steps a window to close: losing the main window sets the exiting flag and
  // closes what is still open. The recorded operations hold only this close, so the two splash
  // events touched no window.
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
  // The exit event finds the listener through the registry, so it must be registered first. The
  // registry holds a copy, and the test sees the stop through its own handle because both point to
  // one flag.
  app.state().manage(std::make_shared<CliListenerHandle>(*listener));
  write_text(tmp / "data" / "mcp-endpoint.json", "{}");
  // The temporary file of an unfinished write has to go as well, while config.json shows that the
  // rest of the data folder is left alone.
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
  // The splash counts only while it is visible. When it is hidden or gone, the main window is
  // shown, unminimized and focused, in that order; without any window nothing is done.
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
    // The main window is hidden in each case that has one, so bringing it forward has to begin
    // with showing it.
    if (c.main) host->add_window("main", false);
    on_second_start(shell::AppHandle(std::make_shared<shell::StateRegistry>(), host));
    EXPECT_EQ(host->ops(), c.ops);
  }
}

}  // namespace
}  // namespace orvane::startup
