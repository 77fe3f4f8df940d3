// The file and folder choosers through a scripted desktop.
#include "settings_harness.h"

namespace orvane::commands::settings {
namespace {

namespace fs = std::filesystem;
using orvane::testing::write_text;
using platform::PickKind;
using testing::Outcome;

class PickerCommands : public testing::SettingsTest {};

// Each row is called from the "help" window, since call sends "main" by default; a label other
// than the default shows that the owner comes from the call.
TEST_F(PickerCommands, EachChooserAsksWithItsTitleKindAndFilter) {
  write_text(tmp / "splash-locale", "ja");  // the window's language
  struct Case {
    const char* command;
    PickKind kind;
    const char* title;
    const char* filter;
    // Expected without the dot and in this order, since the vectors are compared element by
    // element. Folder choosers carry an empty filter name and no extensions.
    std::vector<std::string> extensions;
  };
  const Case cases[] = {
      {"pick_scratch_files", PickKind::Files, "スクラッチに追加する音声ファイルを選択 (複数選択可)",
       "音声ファイル", {"wav", "aif", "aiff", "flac", "mp3", "ogg", "m4a", "aac"}},
      {"pick_ovcol_files", PickKind::OneFile, "開くコレクションファイル (.ovcol) を選択",
       "orvane コレクション (*.ovcol)", {"ovcol"}},
      {"pick_ovlib_files", PickKind::Files, "インポートする .ovlib ファイルを選択 (複数選択可)",
       "orvane ライブラリ (*.ovlib)", {"ovlib"}},
      {"pick_export_dir", PickKind::Folder, "ライブラリのエクスポート先フォルダを選択", "", {}},
      {"pick_folder", PickKind::Folder, "ライブラリのルートフォルダを選択", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // FakeDesktop appends each request, so without this the second round would find two and fail
    // the size check.
    desktop->picks.clear();
    ASSERT_TRUE(call(c.command, json::Json::object(), "help").ok);
    ASSERT_EQ(desktop->picks.size(), 1u);
    const auto& asked = desktop->picks[0];
    EXPECT_EQ(asked.kind, c.kind);
    EXPECT_EQ(asked.title, c.title);
    EXPECT_EQ(asked.filter_name, c.filter);
    EXPECT_EQ(asked.extensions, c.extensions);
    EXPECT_EQ(asked.owner_label, "help") << "modal to the calling window";
  }
}

TEST_F(PickerCommands, TitlesAndFilterNamesFollowTheWindowsLanguage) {
  struct Case {
    const char* locale;
    const char* command;
    const char* title;
    const char* filter;
  };
  const Case cases[] = {
      {"en", "pick_folder", "Select the library's root folder", ""},
      {"en", "pick_ovlib_files", "Select the .ovlib files to import (you can select several)", "orvane libraries (*.ovlib)"},
      {"zh-Hans", "pick_ovlib_files", "选择要导入的 .ovlib 文件（可多选）", "orvane 音效库（*.ovlib）"},
      {"zh-Hant", "pick_scratch_files", "選擇要加入暫存區的音訊檔案（可多選）", "音訊檔案"},
      {"zh-Hans", "pick_ovcol_files", "选择要打开的收藏集文件（.ovcol）", "orvane 收藏集（*.ovcol）"},
      {"en", "pick_export_dir", "Select the folder to export the library to", ""},
      // A language switched to while the program runs counts from the next chooser.
      {"ja", "pick_folder", "ライブラリのルートフォルダを選択", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.command);
    // Rewritten before each call while the dispatcher and registry stay the same, so a language
    // remembered from an earlier row would show up as a wrong title. The ja row at the end follows
    // en and checks the way back too.
    write_text(tmp / "splash-locale", c.locale);
    desktop->picks.clear();
    ASSERT_TRUE(call(c.command).ok);
    ASSERT_EQ(desktop->picks.size(), 1u);
    EXPECT_EQ(desktop->picks[0].title, c.title);
    EXPECT_EQ(desktop->picks[0].filter_name, c.filter);
  }
}

// The chooser's own buttons speak the window's language too, not the system's.
TEST_F(PickerCommands, TheChoosersButtonsFollowTheWindowsLanguage) {
  struct Case {
    const char* locale;
    const char* command;
    // Varies with the kind of chooser as well as the language: in English the file choosers say
    // Open and the folder choosers Select. The cancel text follows the language alone.
    const char* accept;
    const char* cancel;
  };
  const Case cases[] = {
      {"ja", "pick_ovlib_files", "開く", "キャンセル"},
      {"ja", "pick_folder", "選択", "キャンセル"},
      {"en", "pick_ovcol_files", "Open", "Cancel"},
      {"en", "pick_export_dir", "Select", "Cancel"},
      {"zh-Hans", "pick_scratch_files", "打开", "取消"},
      {"zh-Hant", "pick_folder", "選擇", "取消"}, {"zh-Hant", "pick_ovcol_files", "開啟", "取消"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.command);
    write_text(tmp / "splash-locale", c.locale);
    desktop->picks.clear();
    ASSERT_TRUE(call(c.command).ok);
    ASSERT_EQ(desktop->picks.size(), 1u);
    EXPECT_EQ(desktop->picks[0].accept_label, c.accept);
    EXPECT_EQ(desktop->picks[0].cancel_label, c.cancel);
  }
}

TEST_F(PickerCommands, OnlyAnExistingFolderBecomesTheStartingFolder) {
  write_text(tmp / "a file.wav", "x");
  fs::create_directory(tmp / "音");
  struct Case {
    const char* name;
    json::Json initial;
    std::optional<fs::path> want;
  };
  const Case cases[] = {
      {"null", nullptr, std::nullopt},
      {"empty", "", std::nullopt},
      {"a file", (tmp / "a file.wav").string(), std::nullopt},
      {"missing", (tmp / "gone").string(), std::nullopt},
      {"a folder", (tmp / "音").string(), tmp / "音"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    desktop->picks.clear();
    // An unusable path is dropped, not refused: the chooser still opens, and only the folder row
    // reaches the request. A value of the wrong JSON type, tried after the loop, ends in an error
    // instead.
    Outcome out = call("pick_folder", {{"initialDir", c.initial}});
    ASSERT_TRUE(out.ok) << out.value.dump();
    ASSERT_EQ(desktop->picks.size(), 1u);
    EXPECT_EQ(desktop->picks[0].initial_dir, c.want);
  }
  EXPECT_FALSE(call("pick_folder", {{"initialDir", 3}}).ok) << "a number is no folder";
}

TEST_F(PickerCommands, RepliesByKindForChoicesAndCancels) {
  desktop->chosen = std::vector<fs::path>{"/data/rain.wav", "/data/RAIN 2.WAV", std::string("/data/\xff.wav")};
  // The inner parentheses are needed: braces do not stop the preprocessor from splitting macro
  // arguments at commas.
  EXPECT_EQ(call("pick_scratch_files").value,
            (json::Json{"/data/rain.wav", "/data/RAIN 2.WAV", "/data/\xEF\xBF\xBD.wav"}))
      << "a name that is not UTF-8 comes back with a replacement character";
  // The desktop still offers three paths. The command keeps the first and replies with an array of
  // one, whereas a folder chooser replies with the bare string.
  EXPECT_EQ(call("pick_ovcol_files").value, (json::Json{"/data/rain.wav"})) << "never more than one";
  EXPECT_EQ(call("pick_export_dir").value, "/data/rain.wav");

  // No value stands for a cancelled chooser. The file choosers turn it into an empty array and the
  // folder chooser into null, and neither treats it as an error.
  desktop->chosen = std::nullopt;
  EXPECT_EQ(call("pick_scratch_files").value, json::Json::array());
  EXPECT_EQ(call("pick_ovlib_files").value, json::Json::array());
  EXPECT_TRUE(call("pick_folder").value.is_null());

  // The exception must become an error reply, with its text after the command's own prefix.
  // Without any reply, call would wait out its 20 seconds.
  desktop->pick_throws = true;
  Outcome broken = call("pick_folder");
  EXPECT_FALSE(broken.ok);
  EXPECT_EQ(broken.value, "ダイアログタスクの実行に失敗: chooser broke");
}

}  // namespace
}  // namespace orvane::commands::settings
