/*
 * Holds the reject messages, message prefixes and log targets as compile-time string views, so
 * including the header adds no start-up work. Texts that end in a colon and a space are prefixes:
 * the caller builds a std::string from one and appends the cause or the offending value.
 */
#pragma once
// The texts the settings and window commands reject with or log, in one place.
#include <string_view>

namespace orvane::commands::settings::text {

inline constexpr std::string_view kLayoutReadFailed = "config.json 読込失敗: ";
inline constexpr std::string_view kLayoutWriteFailed = "config.json 書込失敗: ";
inline constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";
inline constexpr std::string_view kLayoutSetAside =
    "config.json を読めないため退避し、既定のレイアウトで開始します";
// The file name is part of this text, while kWriteFailedAfterName expects the caller to put a name
// before it, as set_splash_theme does.
inline constexpr std::string_view kLocaleWriteFailed = "splash-locale 書込失敗: ";
// "{} 書込失敗: {}" with the file name first.
inline constexpr std::string_view kWriteFailedAfterName = " 書込失敗: ";

inline constexpr std::string_view kBadColorPrefix =
    "set_titlebar_color: invalid color (expected #RRGGBB): ";
inline constexpr std::string_view kInvalidDigit = "invalid digit found in string";
inline constexpr std::string_view kMainWindowNotFound = "main window not found";
inline constexpr std::string_view kMemoryTrimUnavailable =
    "WebKitGTK は WebView 作成後にメモリ使用目標を変えられません (メモリトリム不可)";
inline constexpr std::string_view kTitleBarByWindowManager =
    "タイトルバーはウィンドウマネージャが描画するため色を変えられません";

inline constexpr std::string_view kDialogJobFailed = "ダイアログタスクの実行に失敗: ";

inline constexpr std::string_view kFileManagerFailed = "ファイルマネージャの起動に失敗: ";
// open_folder chooses between this text and the next. A relative path gets this one even if
// something exists there; an absolute path to a regular file gets kNotAFolder.
inline constexpr std::string_view kNoSuchFolder = "フォルダが見つかりません: ";
inline constexpr std::string_view kNotAFolder = "フォルダではありません: ";
inline constexpr std::string_view kExePathFailed = "current_exe 取得失敗: ";
inline constexpr std::string_view kExeWithoutParent = "exe に親ディレクトリが無い";
inline constexpr std::string_view kSharedRootUnknown = "the shared data folder cannot be determined";

// Passed to the logging calls as their first argument, apart from the message itself.
inline constexpr std::string_view kWindowLog = "orvane::commands::window";
inline constexpr std::string_view kConfigLog = "orvane::commands::config";

}  // namespace orvane::commands::settings::text
