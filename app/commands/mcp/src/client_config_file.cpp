// The safe rewrite of an AI client's configuration file.
#include "client_config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "base/bounded_read.h"
#include "base/strict_json.h"
#include "base/unicode.h"

namespace orvane::commands::mcp {
namespace {

namespace fs = std::filesystem;

std::string errno_text(int err) { return std::strerror(err); }

// Where the bytes really go: the path itself, or the target of a link that
// stays in the same folder. A link that leads elsewhere is refused.
Result<fs::path, std::string> write_target(const fs::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  std::error_code e1, e2;
  fs::path real = fs::weakly_canonical(path, e1);
  fs::path folder = fs::canonical(path.parent_path().empty() ? fs::path(".") : path.parent_path(), e2);
  if (e1 || e2 || real.parent_path() != folder)
    return unexpected(path.string() + " is a symbolic link that leads out of its folder");
  return real;
}

// The permission bits to keep; a new file is readable by its owner only.
mode_t mode_to_keep(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  return 0600;
}

void sync_folder(const fs::path& folder) {
  int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  ::fsync(dir);
  ::close(dir);
}

// Writes `bytes` to a fresh, uniquely named file beside `target` and renames
// it over `target`. `write_error`/`rename_error` prefix the failure texts.
Result<void, std::string> replace_whole(const fs::path& target, std::string_view bytes, mode_t mode,
                                        std::string_view write_error, std::string_view rename_error) {
  std::string pattern = target.string() + ".tmp-XXXXXX";
  int fd = ::mkstemp(pattern.data());  // O_EXCL, owner-only until the mode below
  if (fd < 0) return unexpected(std::string(write_error) + errno_text(errno));
  auto fail = [&](std::string_view prefix, int err) -> Result<void, std::string> {
    ::close(fd);
    ::unlink(pattern.c_str());
    return unexpected(std::string(prefix) + errno_text(err));
  };
  std::string_view rest = bytes;
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(write_error, errno);
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fchmod(fd, mode) != 0) return fail(write_error, errno);
  if (::fsync(fd) != 0) return fail(write_error, errno);
  ::close(fd);
  if (::rename(pattern.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(pattern.c_str());
    return unexpected(std::string(rename_error) + errno_text(err));
  }
  sync_folder(target.parent_path());
  return {};
}

}  // namespace

Result<std::optional<std::string>, std::string> read_client_config(const fs::path& path) {
  const std::string prefix = "既存の設定ファイルの読み込みに失敗: ";
  auto target = write_target(path);
  if (!target) return unexpected(prefix + target.error());
  auto read = read_regular_file(*target, json::kMaxJsonFileBytes);
  if (!read) {
    if (read.error().kind == BoundedReadErrorKind::Missing) return std::optional<std::string>();
    if (read.error().kind == BoundedReadErrorKind::NotRegular)
      return unexpected(prefix + target->string() + " is not a file");
    return unexpected(prefix + read.error().message);
  }
  if (!is_valid_utf8(*read)) return unexpected(prefix + "stream did not contain valid UTF-8");
  return std::optional<std::string>(std::move(*read));
}

Result<void, std::string> write_client_config(const fs::path& path, std::string_view content, bool make_backup) {
  auto target = write_target(path);
  if (!target) return unexpected("設定の書き込みに失敗: " + target.error());
  mode_t mode = mode_to_keep(*target);
  if (make_backup) {
    auto previous = read_regular_file(*target, json::kMaxJsonFileBytes);
    if (!previous) return unexpected("バックアップの作成に失敗: " + previous.error().reason);
    // A rename replaces whatever stands at the backup's name, a link included,
    // without following it.
    fs::path backup = target->string() + ".bak";
    if (auto saved = replace_whole(backup, *previous, mode,
                                   "バックアップの作成に失敗: ", "バックアップの作成に失敗: ");
        !saved)
      return saved;
  }
  return replace_whole(*target, content, mode, "設定の書き込みに失敗: ", "設定の反映に失敗: ");
}

}  // namespace orvane::commands::mcp
