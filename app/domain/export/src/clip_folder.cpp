// The clip folder setting, its checks and the start-up sweep of partial clips.
#include "domain_export/clip_folder.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "base/bounded_read.h"
#include "base/logging.h"
#include "base/unicode.h"

namespace orvane::domain::export_files {
namespace {

namespace fs = std::filesystem;
namespace dbs = infra::database;
constexpr std::string_view kSweepLog = "orvane::commands::clip_drag";
// user-dirs.dirs is a dozen short lines.
constexpr std::uint64_t kUserDirsMaxBytes = 64 * 1024;

// Strips ASCII blanks only and ignores the locale. A wide space such as U+3000 stays, as none of
// its UTF-8 bytes match. Text made up of blanks gives an empty string.
std::string trim(std::string_view text) {
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  std::size_t a = 0;
  std::size_t b = text.size();
  while (a < b && blank(text[a])) ++a;
  while (b > a && blank(text[b - 1])) --b;
  return std::string(text.substr(a, b - a));
}

bool ends_with(std::string_view text, std::string_view tail) {
  // The length test must come first: for a text shorter than the tail the unsigned subtraction
  // would wrap.
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

// Tells three cases apart: an error when the database fails, no value when the row is absent, and
// otherwise the stored text as it is. Blank text is dealt with later, by clip_folder_setting_text.
Result<std::optional<std::string>, std::string> read_clip_export_dir(dbs::Db& db) {
  auto value = dbs::db::with_core(
      db, [](dbs::Connection& c) -> Result<std::optional<std::string>, dbs::DbError> {
        auto stmt = c.prepare("SELECT value FROM app_config WHERE key = ?1");
        if (!stmt) return unexpected(dbs::DbError(stmt.error()));
        if (auto b = stmt->bind(1, kClipFolderKey); !b) return unexpected(dbs::DbError(b.error()));
        auto more = stmt->step();
        if (!more) return unexpected(dbs::DbError(more.error()));
        if (!*more) return std::optional<std::string>();
        auto text = stmt->get_text(0);
        if (!text) return unexpected(dbs::DbError(text.error()));
        return std::optional<std::string>(std::move(*text));
      });
  if (!value) return unexpected(value.error().display());
  return *value;
}

std::optional<std::string> clip_folder_setting_text(std::string_view text) {
  std::string trimmed = trim(text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// The user's setting wins, then the portable root, then the documents folder. A blank setting
// falls through to the next choice: "  /mnt/clips " gives "/mnt/clips", but "   " counts as unset.
// A relative setting is returned as it stands and is refused by ensure_clip_folder.
std::optional<fs::path> effective_clip_export_dir(const std::optional<std::string>& setting,
                                                  const std::optional<fs::path>& portable_root,
                                                  const std::optional<fs::path>& documents) {
  if (setting)
    if (auto text = clip_folder_setting_text(*setting)) return fs::path(*text);
  if (portable_root) return *portable_root / "Clips";
  if (documents) return *documents / "Orvane" / "Clips";
  return std::nullopt;
}

std::optional<fs::path> user_documents_folder() {
  const char* home = std::getenv("HOME");
  // HOME is needed even when XDG_CONFIG_HOME is set, because both the $HOME expansion and the
  // fallback build on it.
  if (home == nullptr || *home == '\0') return std::nullopt;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const fs::path dirs =
      (config && *config ? fs::path(config) : fs::path(home) / ".config") / "user-dirs.dirs";
  // Anything but a small regular file (a FIFO, a link to a device) is taken
  // for no such file.
  auto text = read_regular_file(dirs, kUserDirsMaxBytes);
  // A file that can't be read becomes empty text, so the loop finds nothing and the fallback
  // applies.
  std::istringstream in(text ? *text : std::string());
  for (std::string line; std::getline(in, line);) {
    const std::string t = trim(line);
    constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
    // The key must open the trimmed line, which also passes over lines commented out with "#".
    if (t.rfind(kKey, 0) != 0) continue;
    std::string value = t.substr(kKey.size());
    // Quotes come off only as a pair; the size test keeps a lone quote from counting as both ends.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // Only a leading $HOME is expanded, and 5 is its length: with HOME=/home/u, "$HOME/Docs"
    // becomes "/home/u/Docs". Other variables are left as text.
    if (value.rfind("$HOME", 0) == 0) value = std::string(home) + value.substr(5);
    // A relative or empty value is passed over and the search goes on, so the first absolute entry
    // wins.
    if (!value.empty() && value.front() == '/') return fs::path(value);
  }
  // A fresh or minimal home has neither the entry nor the folder; ~/Documents
  // is still the user's Documents folder, made when a clip first needs it.
  const fs::path home_path(home);
  // A relative HOME would make the result depend on the working directory.
  if (!home_path.is_absolute()) return std::nullopt;
  return home_path / "Documents";
}

// Only asks the guard and words its refusal for the user; it creates nothing. A Protected error
// without a library means the app's data folder, one with a library means a library folder, and
// other kinds get the general message.
Result<void, std::string> check_clip_folder(const fs::path& folder, const ExportGuard& guard) {
  auto checked = check_output_destination(guard, folder);
  if (checked) return {};
  const auto& e = checked.error();
  if (e.kind == DestinationErrorKind::Protected && !e.library) {
    return unexpected(
        std::string("クリップ保存フォルダがアプリのデータフォルダの中にあります。設定 > "
                    "システムで別のフォルダを選んでください"));
  }
  if (e.kind == DestinationErrorKind::Protected) {
    return unexpected(
        std::string("クリップ保存フォルダがライブラリの中にあります。設定 > "
                    "システムでライブラリの外のフォルダを選んでください"));
  }
  return unexpected(fmt::format("クリップ保存フォルダ: {}", destination_error_message(e)));
}

Result<void, ClipExportError> ensure_clip_folder(const fs::path& folder, const ExportGuard& guard) {
  if (!folder.is_absolute()) {
    return unexpected(ClipExportError::request("クリップ保存フォルダは絶対パスで指定してください"));
  }
  // Checked before creation, so a refused folder isn't left behind on disk. create_dir_all_guarded
  // gets the guard as well and may refuse in its turn.
  if (auto ok = check_clip_folder(folder, guard); !ok)
    return unexpected(ClipExportError::request(ok.error()));
  auto made = create_dir_all_guarded(guard, folder);
  if (!made) {
    // I/O failures keep their error code; every other refusal is reported as a problem with the
    // request.
    if (made.error().kind == DestinationErrorKind::Io) {
      return unexpected(ClipExportError::io_error(made.error().io, made.error().io.message()));
    }
    return unexpected(ClipExportError::request(destination_error_message(made.error())));
  }
  return {};
}

// Strict because sweep_stale_clip_parts deletes what matches. "Kick [1.0s-2.5s] 0a1b2c3d.wav.part"
// passes: without ".part" and the extension, the text after the last blank is eight lowercase hex
// digits, and the head "Kick [1.0s-2.5s]" ends in "s]" and contains " [" and "s-". Upper-case
// extensions or digits don't match.
bool is_partial_clip_name(std::string_view name) {
  if (!is_valid_utf8(name) || !ends_with(name, ".part")) return false;
  const std::string_view clip = name.substr(0, name.size() - 5);
  const std::size_t dot = clip.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view ext = clip.substr(dot + 1);
  if (ext != "wav" && ext != "aif" && ext != "wave" && ext != "aiff" && ext != "aifc") return false;
  const std::string_view before = clip.substr(0, dot);
  // The last blank is the one that counts, so the title itself may contain blanks.
  const std::size_t blank = before.rfind(' ');
  if (blank == std::string_view::npos) return false;
  const std::string_view tag = before.substr(blank + 1);
  if (tag.size() != 8 || tag.find_first_not_of("0123456789abcdef") != std::string_view::npos)
    return false;
  const std::string_view head = before.substr(0, blank);
  return ends_with(head, "s]") && head.find(" [") != std::string_view::npos &&
         head.find("s-") != std::string_view::npos;
}

// Refuses to run unless the folder is absolute and passes the same check as a new clip's folder.
// The report's `ran` then keeps its initial value, which lets the caller tell a refusal from a
// sweep that found nothing.
SweepReport sweep_stale_clip_parts(const fs::path& folder, const GuardRoots& roots) {
  SweepReport report;
  const ExportGuard guard = build_guard_from_roots(roots);
  std::string reason;
  if (!folder.is_absolute()) {
    reason = fmt::format("クリップ保存フォルダが絶対パスではありません: {}", folder.string());
  } else if (auto ok = check_clip_folder(folder, guard); !ok) {
    reason = ok.error();
  }
  if (!reason.empty()) {
    logging::warn(
        kSweepLog,
        "部分 D&D: 起動時の掃除を行いません (保存先がライブラリの外と確かめられません: {}): {}",
        folder.string(), reason);
    return report;
  }
  // Set before the folder is opened, so a folder that doesn't exist yet counts as a sweep with
  // nothing to delete.
  report.ran = true;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return report;
  // Looks at this folder alone, not at its subfolders. An error while stepping ends the sweep
  // without a failure entry, and the files deleted so far stay counted.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path path = it->path();
    if (!is_partial_clip_name(path.filename().string())) continue;
    struct stat st {};
    // lstat: a link or a folder of that name is left alone.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // One attempt per file, without the retries of remove_with_retries; a failure is noted and the
    // sweep moves on.
    if (::unlink(path.c_str()) == 0) {
      ++report.deleted;
    } else {
      report.failures.push_back(fmt::format(
          "{}: {}", path.string(), std::error_code(errno, std::generic_category()).message()));
    }
  }
  if (report.deleted > 0)
    logging::info(kSweepLog, "部分 D&D: 前回の途中ファイルを {} 件消しました", report.deleted);
  for (const auto& failure : report.failures) {
    logging::warn(kSweepLog, "部分 D&D: 前回の途中ファイルを消せませんでした (残ります): {}",
                  failure);
  }
  return report;
}

}  // namespace orvane::domain::export_files
