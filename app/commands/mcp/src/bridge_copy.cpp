// The bridge beside the program and the portable edition's copy of it.
#include "bridge_copy.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/logging.h"
#include "mcp/endpoint_copies.h"
#include "mcp/endpoint_file.h"
#include "platform/data_paths.h"
#include "platform/process.h"

namespace orvane::commands::mcp {
namespace {

namespace fs = std::filesystem;

// Installs a copy of the bridge executable in a folder and removes it again. An install checks the
// destination, the source and the folder, copies into a temporary file and renames that into
// place; a removal deletes the bridge, leftover temporary files, the lock file and the folder if
// it is then empty. Both hold a file lock when the folder is bridge_home(), so running instances
// take turns; for other folders no lock is taken. The wait policy and the test folder are
// process-wide, each behind its own mutex.
constexpr std::string_view kLog = "orvane::commands::ai_portable";

// Guards the wait policy only. It is copied out under this mutex, so no thread holds it while
// pausing for the file lock.
std::mutex g_wait_mutex;
BridgeLockWait& lock_wait() {
  static BridgeLockWait wait;
  return wait;
}

std::string errno_text(int err) { return std::strerror(err); }

// Component-wise, so "a//b/./c" and "a/b/c" are one folder.
bool same_folder(const fs::path& a, const fs::path& b) { return a.lexically_normal() == b.lexically_normal(); }

bool is_bridge_home(const fs::path& folder) {
  // When no standard data folder is known there is no home either, and no folder counts as it.
  auto home = bridge_home();
  return home && same_folder(folder, *home);
}

// A path whose state cannot be read counts as a link: nothing is written through it.
bool is_link_or_unknown(const fs::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) return S_ISLNK(st.st_mode);
  // Only "does not exist" counts as not a link. A permission error, for example, gives true, and
  // the install stops.
  return errno != ENOENT;
}

bool is_regular(const fs::path& path) {
  struct stat st;
  // lstat does not follow links, so a link to a regular file is not regular here.
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The process id keeps two running instances from writing to the same temporary file.
std::string temp_name() { return std::string(kBridgeFileName) + "." + std::to_string(::getpid()) + ".tmp"; }

bool is_left_over_temp(std::string_view name) {
  // kBridgeFileName followed by ".4711.tmp" matches, whichever process left it; the bridge itself
  // does not, as it lacks the dot after the name.
  return name.size() > 10 && name.starts_with(std::string(kBridgeFileName) + ".") &&
         name.find(".tmp") != std::string_view::npos;
}

// A file the program may hand to AI clients to start.
Result<void, std::string> check_trusted_source(const fs::path& source) {
  struct stat st;
  if (::stat(source.c_str(), &st) != 0)
    return unexpected("ブリッジのコピーに失敗しました: " + source.string() + ": " + errno_text(errno));
  if (!S_ISREG(st.st_mode)) return unexpected("ブリッジのコピーに失敗しました: " + source.string() + " はファイルではありません");
  // The owner must be the current user or root, and neither group nor others may write. A
  // root-owned file with mode 0755 passes; with 0775 the group write bit refuses it.
  if ((st.st_uid != ::geteuid() && st.st_uid != 0) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return unexpected("同梱ブリッジが本人の所有でないか他のユーザーが書き込めるため、コピーしません (安全のため中止しました)");
  return {};
}

// Copies through a fresh O_EXCL file, synced before it is renamed into place.
Result<void, std::string> copy_to(const fs::path& source, const fs::path& temp) {
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return unexpected(errno_text(errno));
  // O_EXCL refuses a name that already exists, so the data goes only into a file made by this
  // call. Mode 0700 lets the owner alone read, write and run it.
  int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (out < 0) {
    // Saved first because close may overwrite errno.
    int err = errno;
    ::close(in);
    return unexpected(errno_text(err));
  }
  std::vector<char> buffer(65536);
  Result<void, std::string> result;
  while (true) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = unexpected(errno_text(errno));
      break;
    }
    if (n == 0) break;
    // write may take fewer bytes than offered. If 65536 were read and 40000 written, the next
    // round starts at offset 40000 with the remaining 25536.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        result = unexpected(errno_text(errno));
        break;
      }
      done += w;
    }
    // The break inside the write loop leaves only that loop; this one ends the copy.
    if (!result) break;
  }
  // The data must be on disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (result && ::fsync(out) != 0) result = unexpected(errno_text(errno));
  ::close(out);
  ::close(in);
  return result;
}

std::string in_use_or(std::string_view other, int err) {
  // These errors get the "in use" text with the system's reason added; others get the caller's own
  // prefix.
  if (err == EACCES || err == EPERM || err == ETXTBSY)
    return std::string(kBridgeInUseText) + " (詳細: " + errno_text(err) + ")";
  return std::string(other) + errno_text(err);
}

}  // namespace

BridgeLock::~BridgeLock() {
  // A negative fd_ means this object holds no lock and has nothing to close.
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

void set_bridge_lock_wait_for_tests(BridgeLockWait wait) {
  std::lock_guard lock(g_wait_mutex);
  lock_wait() = std::move(wait);
}

namespace {
std::mutex g_folder_mutex;
std::optional<fs::path>& folder_for_tests() {
  static std::optional<fs::path> folder;
  return folder;
}
}  // namespace

void set_bridge_folder_for_tests(std::optional<fs::path> folder) {
  std::lock_guard lock(g_folder_mutex);
  folder_for_tests() = std::move(folder);
}

// Returns the problem text, or nullopt when the file can be started. stat follows links, so a link
// to a runnable regular file is accepted.
std::optional<std::string> bridge_unusable(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0) return std::nullopt;
  return std::string(kBridgeMissingText) + path.string();
}

Result<fs::path, std::string> bridge_exe_path() {
  {
    std::lock_guard lock(g_folder_mutex);
    // A folder set for tests wins over the location of the running program; without one, the
    // bridge is expected beside the executable.
    if (folder_for_tests()) return *folder_for_tests() / std::string(kBridgeFileName);
  }
  auto exe = platform::executable_path();
  if (!exe) return unexpected(std::string("current_exe 取得失敗: /proc/self/exe を読めませんでした"));
  if (!exe->has_parent_path()) return unexpected(std::string("exe に親ディレクトリが無い"));
  return exe->parent_path() / std::string(kBridgeFileName);
}

std::optional<fs::path> bridge_home() {
  auto standard = platform::standard_data_folder();
  if (!standard) return std::nullopt;
  // A sibling of the standard data folder: /a/b leads to /a/orvane-portable.
  return standard->parent_path() / "orvane-portable";
}

std::optional<fs::path> os_side_bridge_path() {
  auto home = bridge_home();
  if (!home) return std::nullopt;
  return *home / std::string(kBridgeFileName);
}

std::optional<BridgeLock> acquire_bridge_lock() {
  auto home = bridge_home();
  if (!home) return std::nullopt;
  std::error_code ec;
  // Only the parents are made here; the folder itself goes through create_owner_only_dir so that
  // it starts out restricted to its owner.
  fs::create_directories(home->parent_path(), ec);
  if (ec) return std::nullopt;
  // The second is_directory covers another instance creating the folder between the first test and
  // the attempt: the attempt fails, but the folder is there.
  if (!fs::is_directory(*home, ec) && !orvane::mcp::create_owner_only_dir(*home) && !fs::is_directory(*home, ec))
    return std::nullopt;
  int fd = ::open((*home / std::string(kBridgeLockName)).c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  BridgeLockWait wait;
  {
    std::lock_guard lock(g_wait_mutex);
    // Copied so that the pauses below run without the mutex.
    wait = lock_wait();
  }
  // With 3 attempts there are up to 3 tries and 2 pauses, as no pause follows the last try. With 0
  // the lock is never tried and the result is empty.
  for (int attempt = 1; attempt <= wait.attempts; ++attempt) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return BridgeLock(fd);
    // A lock held elsewhere or an interrupted call is worth another try; any other error gives up
    // at once.
    if (errno != EWOULDBLOCK && errno != EINTR) {
      ::close(fd);
      return std::nullopt;
    }
    if (attempt < wait.attempts) wait.pause();
  }
  logging::warn(kLog, "ポータブル AI 連携: 他のインスタンスが操作中のため lock を取得できませんでした");
  ::close(fd);
  return std::nullopt;
}

Result<fs::path, std::string> install_os_side_bridge(const fs::path& source, const fs::path& folder) {
  const fs::path dest = folder / std::string(kBridgeFileName);
  std::optional<BridgeLock> lock;
  if (is_bridge_home(folder)) {
    // Taken before the checks and held until the function returns, so another instance using this
    // lock cannot change the destination between check and rename.
    lock = acquire_bridge_lock();
    if (!lock) return unexpected(std::string(kBridgeBusyText));
  }
  if (is_link_or_unknown(dest)) return unexpected(std::string("ブリッジのコピー先が symlink / reparse point です (安全のため中止しました)"));
  if (auto trusted = check_trusted_source(source); !trusted) return unexpected(trusted.error());
  // An identical copy is kept. This avoids replacing a bridge that a client may be running, and it
  // needs no write to the folder.
  if (is_regular(dest) && same_file_content(source, dest)) return dest;
  if (is_link_or_unknown(folder)) return unexpected(std::string("ブリッジ置き場が symlink / reparse point です (安全のため中止しました)"));
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    if (auto made = orvane::mcp::create_owner_only_dir(folder); !made)
      return unexpected("ブリッジ置き場を本人限定で作成できませんでした: " + made.error());
  }
  // A file left under this name by an earlier attempt would make the O_EXCL open fail, so it is
  // removed first.
  const fs::path temp = folder / temp_name();
  ::unlink(temp.c_str());
  if (auto copied = copy_to(source, temp); !copied) return unexpected("ブリッジのコピーに失敗しました: " + copied.error());
  // Source and target are in one folder, so the rename swaps the file in a single step: a client
  // starting the bridge meets the old file or the new one, never a partial copy.
  if (::rename(temp.c_str(), dest.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return unexpected(in_use_or("ブリッジの配置に失敗しました: ", err));
  }
  return dest;
}

Result<void, std::string> remove_os_side_bridge(const fs::path& folder) {
  std::optional<BridgeLock> lock;
  if (is_bridge_home(folder)) {
    lock = acquire_bridge_lock();
    if (!lock) return unexpected(std::string(kBridgeBusyText));
    // Only a portable program has an endpoint mirror to take away here, and its own root is passed
    // along to tell which one is its own.
    if (const auto& root = platform::detect_portable_root()) {
      orvane::mcp::remove_own_mirror(folder, *root);
      ::unlink((folder / std::string(orvane::mcp::kMirrorTempName)).c_str());
    }
  }
  const fs::path bridge = folder / std::string(kBridgeFileName);
  if (::unlink(bridge.c_str()) == 0) {
    // A bridge that is already gone is not an error: ENOENT skips the next branch and the clean-up
    // goes on.
    logging::info(kLog, "ポータブル AI 連携: OS 側のブリッジを削除しました: {}", bridge.string());
  } else if (errno != ENOENT) {
    int err = errno;
    logging::record(logging::Level::Warn, std::string(kLog), "ポータブル AI 連携: OS 側のブリッジを削除できませんでした",
                    {{"error", errno_text(err)}});
    return unexpected(in_use_or("OS 側のブリッジを削除できませんでした: ", err));
  }
  std::error_code ec;
  // The error code form ends the loop quietly when the folder is missing or cannot be read.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (is_left_over_temp(it->path().filename().string())) ::unlink(it->path().c_str());
  }
  // The lock file lies in the folder, so it has to go before rmdir can succeed. Any other file
  // left there keeps the folder.
  lock.reset();
  ::unlink((folder / std::string(kBridgeLockName)).c_str());
  ::rmdir(folder.c_str());  // only when empty
  return {};
}

bool same_file_content(const fs::path& a, const fs::path& b) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  // Different sizes settle the answer without reading either file.
  if (!S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode) || sa.st_size != sb.st_size) return false;
  int fa = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
  if (fa < 0) return false;
  int fb = ::open(b.c_str(), O_RDONLY | O_CLOEXEC);
  if (fb < 0) {
    ::close(fa);
    return false;
  }
  std::vector<char> ba(65536), bb(65536);
  bool same = true;
  while (same) {
    ssize_t na = ::read(fa, ba.data(), ba.size());
    if (na < 0 && errno == EINTR) continue;
    if (na <= 0) {
      // At the end of the first file the second must be at its end too, which a one-byte read
      // returning 0 shows. A read error gives "not the same".
      same = na == 0 && ::read(fb, bb.data(), 1) == 0;
      break;
    }
    ssize_t got = 0;
    // Reads from the second file can be short, so they are gathered until both buffers cover the
    // same range. If the file ends early, got stays below na and the result is false.
    while (got < na) {
      ssize_t nb = ::read(fb, bb.data() + got, static_cast<std::size_t>(na - got));
      if (nb < 0 && errno == EINTR) continue;
      if (nb <= 0) break;
      got += nb;
    }
    same = got == na && std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(na)) == 0;
  }
  ::close(fa);
  ::close(fb);
  return same;
}

}  // namespace orvane::commands::mcp
