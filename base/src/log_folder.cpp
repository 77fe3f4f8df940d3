// Start-up handling of the `logs` folder: rotate the previous run's file, keep
// the ten newest old logs, open this run's file.
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "base/logging.h"

namespace orvane::logging {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kOldLogsKept = 10;
constexpr std::string_view kCurrentLog = "current.log";
constexpr std::string_view kCliOperationsLog = "cli-operations.log";

// Covers the substitutes current_2.log to current_5.log too, so a run that had to use one gets it
// rotated at the next start.
bool is_rotation_candidate(const std::string& name) {
  return name == kCurrentLog || (name.starts_with("current_") && name.ends_with(".log"));
}

std::string random_uuid() {
  uuid_t id;
  uuid_generate_random(id);
  // 36 characters of uuid text and the closing zero.
  char text[37];
  uuid_unparse_lower(id, text);
  return text;
}

// "{seconds:010}_{millis:03}.log" of the last write; times before 1970 give zeros.
std::string rotated_name(const struct stat& st) {
  // A last write at 1700000000 s and 123456789 ns gives "1700000000_123.log". The padding to ten
  // digits makes the order of names the order of times, which trim_old_logs relies on.
  long long secs = st.st_mtim.tv_sec;
  long long millis = st.st_mtim.tv_nsec / 1'000'000;
  if (secs < 0) secs = 0, millis = 0;
  return fmt::format("{:010}_{:03}.log", secs, millis);
}

void rotate(const fs::path& dir, std::string& diag) {
  std::error_code ec;
  // Collected first and renamed afterwards, so the folder does not change under the iterator.
  std::vector<fs::path> candidates;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    // A folder that happens to carry the name is not a log; leave it be.
    if (is_rotation_candidate(it->path().filename().string()) && !it->is_directory(ec))
      candidates.push_back(it->path());
  }
  if (ec) {
    diag += fmt::format("[logging] ログローテーション失敗: {}\n", ec.message());
    return;
  }
  for (const auto& candidate : candidates) {
    struct stat st;
    if (::stat(candidate.c_str(), &st) != 0) {
      // The file went away after the listing, so nothing is left to rotate.
      if (errno == ENOENT) continue;
      diag += fmt::format("[logging] ログローテーション失敗: {}\n", std::strerror(errno));
      return;
    }
    std::string name = rotated_name(st);
    // Two logs may share the same millisecond, and rename would silently replace the earlier one.
    // The four characters cut off are ".log", put back after the uuid.
    if (fs::exists(dir / name)) {
      name = name.substr(0, name.size() - 4) + "_" + random_uuid() + ".log";
    }
    fs::rename(candidate, dir / name, ec);
    if (ec) {
      diag += fmt::format("[logging] リネーム失敗 ({}): {}\n", candidate.string(), ec.message());
      // The log could not be moved away, so it is emptied to keep the old run's lines out of the
      // new one.
      std::ofstream truncate(candidate, std::ios::trunc);  // a failure here is ignored
    }
  }
}

void trim_old_logs(const fs::path& dir, std::string& diag) {
  std::error_code ec;
  std::vector<std::string> old_logs;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // The current logs and the command-line operations log neither count towards the ten nor get
    // deleted.
    if (!name.ends_with(".log") || name == kCurrentLog || name.starts_with("current_") ||
        name == kCliOperationsLog)
      continue;
    old_logs.push_back(std::move(name));
  }
  if (ec) {
    diag += fmt::format("[logging] 古いログの削除失敗: {}\n", ec.message());
    return;
  }
  if (old_logs.size() <= kOldLogsKept) return;
  std::sort(old_logs.begin(), old_logs.end());  // rotated names sort by time
  // Deletes from the oldest: with 13 old logs, indexes 0, 1 and 2 go and ten stay.
  for (std::size_t i = 0; i + kOldLogsKept < old_logs.size(); ++i) {
    fs::path path = dir / old_logs[i];
    // remove() also returns false without an error when the file is already gone, which is no
    // failure to report.
    if (!fs::remove(path, ec) && ec) {
      diag += fmt::format("[logging] ログ削除失敗: {}: {}\n", path.string(), ec.message());
    }
  }
}

// Creates the file owner-only: logs hold paths and names other users of the
// machine have no business reading.
bool can_open_for_append(const fs::path& path, std::string& reason) {
  // 0600 applies only when this call creates the file; an existing one keeps its mode. The
  // descriptor is just a probe, as the log's writer opens the path again itself.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  ::close(fd);
  return true;
}

}  // namespace

// Rotates before trimming, so the log just rotated counts among the ten kept. An empty path means
// no file could be opened; the messages are collected in `diag` because no log exists yet.
fs::path prepare_log_folder(const fs::path& logs_dir, std::string& diag) {
  rotate(logs_dir, diag);
  trim_old_logs(logs_dir, diag);

  std::string reason;
  fs::path current = logs_dir / kCurrentLog;
  if (can_open_for_append(current, reason)) return current;
  diag += fmt::format("[logging] ログファイルオープン失敗: {}: {}\n", current.string(), reason);
  for (int n = 2; n <= 5; ++n) {
    fs::path substitute = logs_dir / fmt::format("current_{}.log", n);
    if (can_open_for_append(substitute, reason)) {
      diag += fmt::format("[logging] 代替ログファイルを使用: {}\n", substitute.string());
      return substitute;
    }
    diag += fmt::format("[logging] ログファイルオープン失敗: {}: {}\n", substitute.string(), reason);
  }
  diag += "[logging] ログファイルを開けません。ログなしで続行します。\n";
  return {};
}

}  // namespace orvane::logging
