// Fatal database and data-folder errors at start-up.
#include "startup/fatal.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "platform/startup_error.h"
#include "startup/startup_texts.h"
#include "startup/ui_locale.h"

namespace orvane::startup {

// Ends a start that cannot go on because of its database or data folder. The fail_ functions build
// two texts from the same values, an English line for stderr and a box text looked up by its key,
// and hand both to fail, which prints the line, shows the box and ends the process with code 1.
// The line builders end their text with a newline because fail adds none. None of the fail_
// functions returns, so a caller needs no path for afterwards.
std::string schema_too_new_line(std::string_view label, std::int64_t found, std::int64_t supported) {
  // The label comes without its extension: label "core", found 12 and supported 9 give "core.db
  // v12 > supported v9".
  return fmt::format("[startup] schema too new: {}.db v{} > supported v{}\n", label, found, supported);
}

std::string schema_too_new_box(std::string_view label, std::int64_t found, std::int64_t supported) {
  // The values fill the placeholders by position: {0} is the label, {1} the version found and {2}
  // the supported one. Changing their order here would swap the versions in the box.
  return startup_text("native.startup.db-too-new",
                      "データベースが、このアプリより新しいバージョンで作られています。\n\n{0}.db: データベース側 v{1} / "
                      "このアプリの対応 v{2}\n\n新しいバージョンの Orvane で開いてください。\n"
                      "古いバージョンで開くとデータが壊れる可能性があるため、起動を中止しました。",
                      {std::string(label), std::to_string(found), std::to_string(supported)});
}

std::string database_open_line(std::string_view error_text) {
  return fmt::format("[startup] db open failed: {}\n", error_text);
}

std::string database_open_box(std::string_view error_text) {
  return startup_text("native.startup.db-unopenable",
                      "データベースを開けません。\n\n{0}\n\nストレージが取り外されている、または前回の終了時にデータが"
                      "壊れた可能性があります。\nストレージを接続し直してから、もう一度起動してください。",
                      {std::string(error_text)});
}

std::string damaged_database_line(std::string_view file, const NativeText& reason) {
  // The reason is always put into English here, so the stderr line stays in one language whatever
  // the window uses.
  return fmt::format("[startup] damaged database: {}: {}\n", file, startup_text_in("en", reason));
}

// The advice fits a file that is there but unusable: no storage to connect.
std::string damaged_database_box(std::string_view locale, std::string_view file, const NativeText& reason) {
  // The reason is itself a translatable text, so it is resolved in the same locale first and then
  // inserted as {1}. Otherwise the box could mix two languages.
  return startup_text_in(locale, "native.startup.db-damaged",
                         "データベースのファイルが壊れています。\n\n{0}\n{1}\n\nこのファイルには手を加えずに起動を中止しました。\n"
                         "バックアップから戻すか、このファイルを別の場所へ移してから、もう一度起動してください。",
                         {std::string(file), startup_text_in(locale, reason)});
}

std::string data_disk_line(std::string_view folder, std::string_view error_text, bool full) {
  if (full) return fmt::format("[startup] the data folder's disk is full: {}: {}\n", folder, error_text);
  return fmt::format("[startup] the data folder's disk cannot be read or written: {}: {}\n", folder, error_text);
}

// Differs from data_disk_line in saying that a change from the last exit is still waiting. The
// flag full picks only the wording of the cause.
std::string unfinished_change_line(std::string_view folder, std::string_view error_text, bool full) {
  return fmt::format("[startup] the change cut off at the last exit could not be finished (undo.db's crash "
                     "recovery), as the data folder's disk {}: {}: {}\n",
                     full ? "is full" : "cannot be read or written", folder, error_text);
}

// Has no fail_ function in this namespace: run_windowed shows the box and ends the process itself.
std::string webview_data_dir_box(std::string_view folder) {
  return startup_text("native.startup.portable-webview-dir-unusable",
                      "ポータブル版のデータ置き場を作成できませんでした。\n\n{0}\n\n書き込みできないメディア (読み取り専用の "
                      "USB など) か、フォルダの階層が深すぎる可能性があります。\n書き込み可能なドライブの、より浅い場所に"
                      "置き直してください。",
                      {std::string(folder)});
}

namespace {
// The line goes out before the box, so the cause is already on stderr while the box is open or if
// it cannot be shown.
[[noreturn]] void fail(const std::string& line, const std::string& box) {
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  platform::show_startup_error(box, startup_error_title());
  // _Exit does not promise to flush the standard streams, so anything written to stderr while the
  // box was shown is flushed by hand.
  std::fflush(stderr);
  std::_Exit(1);  // no clean-up of the program's own runs
}
}  // namespace

void fail_schema_too_new(std::string_view label, std::int64_t found, std::int64_t supported) {
  fail(schema_too_new_line(label, found, supported), schema_too_new_box(label, found, supported));
}

void fail_database_open(std::string_view error_text) {
  fail(database_open_line(error_text), database_open_box(error_text));
}

void fail_damaged_database(std::string_view file, const NativeText& reason) {
  // The line and the box may differ in language: the box follows window_locale.
  fail(damaged_database_line(file, reason), damaged_database_box(window_locale(), file, reason));
}

void fail_data_disk(std::string_view folder, std::string_view error_text, bool full) {
  // Both boxes take the same two values, the folder as {0} and the error as {1}.
  const std::vector<std::string> values{std::string(folder), std::string(error_text)};
  if (full) {
    // fail does not return, so a full disk never reaches the second call below and no else is
    // needed.
    fail(data_disk_line(folder, error_text, true),
         startup_text("native.startup.data-disk-full",
                      "データフォルダのディスクがいっぱいのため、データベースを開けません。\n\n{0}\n{1}\n\n"
                      "ディスクの空き容量を増やしてから、もう一度起動してください。データベースはそのまま残っています。",
                      values));
  }
  fail(data_disk_line(folder, error_text, false),
       startup_text("native.startup.data-disk-failing",
                    "データフォルダのディスクを読み書きできないため、データベースを開けません。\n\n{0}\n{1}\n\n"
                    "ディスクの接続と空き容量を確かめてから、もう一度起動してください。データベースはそのまま残っています。",
                    values));
}

void fail_data_folder_read_only(std::string_view folder, std::string_view reason) {
  // The line is built in place, so unlike the others it has no builder of its own. The reason
  // appears unchanged in both the line and the box.
  fail(fmt::format("[startup] the data folder cannot be written to: {}: {}\n", folder, reason),
       startup_text("native.startup.data-folder-read-only",
                    "データフォルダに書き込めません。\n\n{0}\n{1}\n\n読み取り専用のストレージか、フォルダの権限で"
                    "書き込みが禁止されています。\n書き込めるようにしてから、もう一度起動してください。",
                    {std::string(folder), std::string(reason)}));
}

// For a disk error met while undo.db's crash recovery was finishing a change. The box tells the
// user that the next start will finish it, so this must not be used for other disk errors; those
// belong to fail_data_disk.
void fail_data_disk_unfinished_change(std::string_view folder, std::string_view error_text, bool full) {
  const std::vector<std::string> values{std::string(folder), std::string(error_text)};
  if (full) {
    fail(unfinished_change_line(folder, error_text, true),
         startup_text("native.startup.data-disk-full-unfinished-change",
                      "データフォルダのディスクがいっぱいのため、前回の終了時に途中だった変更を仕上げられません (undo.db "
                      "のクラッシュ復帰)。\n\n{0}\n{1}\n\n"
                      "ディスクの空き容量を増やしてから、もう一度起動してください。次の起動で仕上げます。データベースはそのまま残っています。",
                      values));
  }
  fail(unfinished_change_line(folder, error_text, false),
       startup_text("native.startup.data-disk-failing-unfinished-change",
                    "データフォルダのディスクを読み書きできないため、前回の終了時に途中だった変更を仕上げられません (undo.db "
                    "のクラッシュ復帰)。\n\n{0}\n{1}\n\n"
                    "ディスクの接続と空き容量を確かめてから、もう一度起動してください。次の起動で仕上げます。データベースはそのまま残っています。",
                    values));
}

}  // namespace orvane::startup
