#pragma once
// The clipboard's file list, read through an interface (GTK's text/uri-list in
// the window; no clipboard at all without a display), and the rule that tells
// whether that list is the one this program put there last.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/poisonable_mutex.h"
#include "base/result.h"

namespace orvane::domain::search {

class ClipboardFileReader {
 public:
  virtual ~ClipboardFileReader() = default;
  // The paths of the clipboard's file list in its order; empty when it holds no
  // files. Errors are display texts: "クリップボードを開けません: {}",
  // "クリップボードデータの取得に失敗: {}", "ファイル参照の読み取りに失敗: {}". Blocking.
  virtual Result<std::vector<std::string>, std::string> read_file_list() = 0;
};

// Without a display there is no clipboard to open.
class HeadlessClipboardReader final : public ClipboardFileReader {
 public:
  Result<std::vector<std::string>, std::string> read_file_list() override;
};

// Puts a file list on the clipboard and tells whether the clipboard holds one.
class ClipboardFileWriter {
 public:
  virtual ~ClipboardFileWriter() = default;
  // Replaces the clipboard's contents by the paths, byte for byte. Errors are
  // display texts: "クリップボードを開けません: {}", "ファイル参照のコピーに失敗: {}".
  virtual Result<void, std::string> put_file_list(const std::vector<std::string>& paths) = 0;
  // False also when the clipboard cannot be asked.
  virtual bool has_file_list() = 0;
};

// Without a display there is no clipboard to write to.
class HeadlessClipboardWriter final : public ClipboardFileWriter {
 public:
  Result<void, std::string> put_file_list(const std::vector<std::string>& paths) override;
  bool has_file_list() override { return false; }
};

// What a copied file list is offered as: "text/uri-list" (CRLF after each
// URI), "x-special/gnome-copied-files" ("copy", then one URI a line) for file
// managers that paste, and "text/plain" (the paths, one a line).
struct ClipboardFileOffer {
  std::string uri_list;
  std::string gnome_copied_files;
  std::string plain_text;
};
ClipboardFileOffer clipboard_file_offer(const std::vector<std::string>& paths);

// "file://" and the path with every byte but letters, digits, "-._~/" percent-
// encoded, so names with spaces, '%', '#' or bytes that are not UTF-8 survive.
std::string file_uri(std::string_view path);

// The paths of a text/uri-list: file: URIs only (empty host or "localhost"),
// percent-decoded; comments and other schemes skipped. Bytes that are not
// UTF-8 are kept as they are, so the file is reported unmatched, not dropped.
std::vector<std::string> parse_uri_list(std::string_view text);

// The list `copy_files_to_clipboard` last put on the clipboard, taken out once.
class LastAppCopiedFiles {
 public:
  void store(std::vector<std::string> paths);
  // Takes the list out, leaving none; a poisoned lock is used all the same.
  std::optional<std::vector<std::string>> take();

 private:
  PoisonableMutex<std::optional<std::vector<std::string>>> paths_;
};

// Same multiset of texts, byte for byte; order does not matter, duplicates count.
bool is_same_file_list(const std::vector<std::string>& clipboard,
                       const std::vector<std::string>& copied);

}  // namespace orvane::domain::search
