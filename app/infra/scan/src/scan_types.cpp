/*
 * Recognises audio files by name and builds the error values of a library sync. An entry's file
 * name is cut from its relative path, and its extension is matched against a fixed list, giving
 * the list's lowercase spelling or an empty view. Each error factory sets the kind and a ready
 * message, plus the fields that belong to that kind; the rest keep their defaults.
 */
#include "scan/scan_types.h"

#include <fmt/format.h>

#include <array>

namespace orvane::infra::scan {
namespace {

// Entries must be lowercase, because matching lowers only the letters of the file name.
constexpr std::array<std::string_view, 8> kAudioExtensions = {"wav", "aif", "aiff", "flac",
                                                              "mp3", "ogg", "m4a",  "aac"};

// Changes A to Z only, whatever the locale, so the bytes of UTF-8 names pass through unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// The result points into relative_path and is valid only while that string is unchanged. Only "/"
// separates, and a path ending in "/" gives an empty name.
std::string_view ScanEntry::file_name() const {
  const auto slash = relative_path.rfind('/');
  // Cutting the view rather than the string matters: std::string::substr would return a temporary
  // and leave the result dangling.
  const std::string_view path = relative_path;
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view ScanEntry::extension() const { return audio_extension_of(file_name()); }

// "Kick.WAV" gives "wav"; "a.wav.bak", "take." and ".wav" give an empty view, the last because a
// leading dot marks a hidden name. The result points at the static list, not at the argument, so
// it may outlive the name.
std::string_view audio_extension_of(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 >= name.size()) return {};
  const std::string_view ext = name.substr(dot + 1);
  for (std::string_view known : kAudioExtensions) {
    if (known.size() != ext.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < ext.size() && same; ++i) same = ascii_lower(ext[i]) == known[i];
    if (same) return known;
  }
  return {};
}

LibrarySyncError LibrarySyncError::invalid_root(const std::string& path) {
  LibrarySyncError e;
  e.kind = LibrarySyncErrorKind::InvalidRoot;
  e.message = fmt::format("invalid library root: {}", path);
  return e;
}

LibrarySyncError LibrarySyncError::library_not_found(std::uint32_t library_id) {
  LibrarySyncError e;
  e.kind = LibrarySyncErrorKind::LibraryNotFound;
  e.message = fmt::format("library id {} not found", library_id);
  return e;
}

LibrarySyncError LibrarySyncError::cancelled() {
  LibrarySyncError e;
  e.kind = LibrarySyncErrorKind::Cancelled;
  e.message = "キャンセルしました";
  return e;
}

LibrarySyncError LibrarySyncError::partial(std::uint32_t error_count, bool root_unreadable) {
  LibrarySyncError e;
  e.kind = LibrarySyncErrorKind::PartialEnumeration;
  e.error_count = error_count;
  e.root_unreadable = root_unreadable;
  // With 3 errors and an unreadable root the bracket reads "(エラー 3 件、ルート読取不能)".
  e.message = fmt::format(
      "フォルダの読み取りに失敗したため同期を中止しました (エラー {} 件{})。"
      "アクセス権とドライブの接続を確認してください",
      error_count, root_unreadable ? "、ルート読取不能" : "");
  return e;
}

LibrarySyncError LibrarySyncError::database(StoreError error) {
  LibrarySyncError e;
  e.kind = LibrarySyncErrorKind::Database;
  // The text is copied out before the error is moved into store on the next line.
  e.message = error.message;
  e.store = std::move(error);
  return e;
}

LibrarySyncError LibrarySyncError::full_scan_state_save(StoreError error) {
  LibrarySyncError e;
  e.kind = LibrarySyncErrorKind::FullScanStateSave;
  e.message = fmt::format(
      "フルスキャンの状態を保存できませんでした ({})。次回起動時にフルスキャンを再開して保存し直します",
      error.message);
  // Moved only after the message above has used its text.
  e.store = std::move(error);
  return e;
}

LibrarySyncError LibrarySyncError::mass_removal(std::uint32_t would_remove, std::uint32_t rows,
                                                bool identity_changed) {
  LibrarySyncError e;
  e.kind = LibrarySyncErrorKind::MassRemoval;
  e.would_remove = would_remove;
  e.catalogue_rows = rows;
  e.foreign_root = identity_changed;
  // The total comes first in the text, the reverse of the parameter order: would_remove 40 and
  // rows 100 read "100 件のうち 40 件".
  e.message = fmt::format(
      "ライブラリの登録 {} 件のうち {} 件が見つからないため同期を中止しました{}。"
      "ドライブが接続・マウントされているか確認してください。本当に削除された場合は確認のうえ再スキャンしてください",
      rows, would_remove,
      identity_changed ? " (ライブラリのフォルダが以前と別のファイルシステムを指しています)" : "");
  return e;
}

}  // namespace orvane::infra::scan
