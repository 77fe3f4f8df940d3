// Fatal database and data-folder errors at start-up.
#include "startup/fatal.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "platform/startup_error.h"
#include "startup/startup_texts.h"

namespace orvane::startup {

std::string schema_too_new_line(std::string_view label, std::int64_t found, std::int64_t supported) {
  return fmt::format("[startup] schema too new: {}.db v{} > 対応 v{}\n", label, found, supported);
}

std::string schema_too_new_box(std::string_view label, std::int64_t found, std::int64_t supported) {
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

std::string webview_data_dir_box(std::string_view folder) {
  return startup_text("native.startup.portable-webview-dir-unusable",
                      "ポータブル版のデータ置き場を作成できませんでした。\n\n{0}\n\n書き込みできないメディア (読み取り専用の "
                      "USB など) か、フォルダの階層が深すぎる可能性があります。\n書き込み可能なドライブの、より浅い場所に"
                      "置き直してください。",
                      {std::string(folder)});
}

namespace {
[[noreturn]] void fail(const std::string& line, const std::string& box) {
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  platform::show_startup_error(box, startup_error_title());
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

void fail_damaged_database(std::string_view file, std::string_view reason) {
  fail_database_open(fmt::format("{}: {}", file, reason));
}

void fail_data_disk(std::string_view folder, std::string_view error_text, bool full) {
  const std::vector<std::string> values{std::string(folder), std::string(error_text)};
  if (full) {
    fail(fmt::format("[startup] データフォルダのディスクがいっぱいです: {}: {}\n", folder, error_text),
         startup_text("native.startup.data-disk-full",
                      "データフォルダのディスクがいっぱいのため、データベースを開けません。\n\n{0}\n{1}\n\n"
                      "ディスクの空き容量を増やしてから、もう一度起動してください。データベースはそのまま残っています。",
                      values));
  }
  fail(fmt::format("[startup] データフォルダのディスクを読み書きできません: {}: {}\n", folder, error_text),
       startup_text("native.startup.data-disk-failing",
                    "データフォルダのディスクを読み書きできないため、データベースを開けません。\n\n{0}\n{1}\n\n"
                    "ディスクの接続と空き容量を確かめてから、もう一度起動してください。データベースはそのまま残っています。",
                    values));
}

void fail_data_folder_read_only(std::string_view folder, std::string_view reason) {
  fail(fmt::format("[startup] データフォルダに書き込めません: {}: {}\n", folder, reason),
       startup_text("native.startup.data-folder-read-only",
                    "データフォルダに書き込めません。\n\n{0}\n{1}\n\n読み取り専用のストレージか、フォルダの権限で"
                    "書き込みが禁止されています。\n書き込めるようにしてから、もう一度起動してください。",
                    {std::string(folder), std::string(reason)}));
}

}  // namespace orvane::startup
