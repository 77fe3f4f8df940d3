#pragma once
// The two places of the MCP bridge: beside the program, and the portable
// edition's copy in the user's data base folder ("orvane-portable"), which AI
// clients are pointed at so that their registration survives moving the
// portable folder. Installing and removing the copy are serialised between
// program instances by a lock file in that folder.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "base/result.h"

namespace orvane::commands::mcp {

inline constexpr std::string_view kBridgeFileName = "orvane-mcp";
inline constexpr std::string_view kBridgeLockName = "bridge.lock";
inline constexpr std::string_view kBridgeBusyText =
    "他のインスタンスが AI 連携を操作中です。少し待ってからやり直してください";
inline constexpr std::string_view kBridgeInUseText =
    "ブリッジのファイルが使用中です。AI クライアント (Claude Desktop / Codex) を終了してからやり直してください";

inline constexpr std::string_view kBridgeMissingText =
    "AI 連携のブリッジ (orvane-mcp) が見つからないため、設定は書き込みませんでした。Orvane を入れ直してください: ";

// The bridge beside the running program (whether or not the file exists).
Result<std::filesystem::path, std::string> bridge_exe_path();
// Tests only: the folder `bridge_exe_path` looks in instead of the program's own.
void set_bridge_folder_for_tests(std::optional<std::filesystem::path> folder);
// None when `path` is a regular file this user may run; else the refusal
// naming it, so no client is ever pointed at a command that cannot start.
std::optional<std::string> bridge_unusable(const std::filesystem::path& path);
// <data base folder>/orvane-portable, in either edition; none without a base folder.
std::optional<std::filesystem::path> bridge_home();
// The copy inside the bridge home.
std::optional<std::filesystem::path> os_side_bridge_path();

// An exclusive lock on <bridge home>/bridge.lock, released when destroyed.
class BridgeLock {
 public:
  explicit BridgeLock(int fd) : fd_(fd) {}
  BridgeLock(BridgeLock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  BridgeLock& operator=(BridgeLock&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  ~BridgeLock();

 private:
  int fd_;
};

// How long a busy lock is waited for: `attempts` tries with `pause` between.
struct BridgeLockWait {
  int attempts = 50;
  std::function<void()> pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); };
};
void set_bridge_lock_wait_for_tests(BridgeLockWait wait);

std::optional<BridgeLock> acquire_bridge_lock();

// Copies `source` to <folder>/orvane-mcp unless an identical file is there.
// The source must be a regular file owned by this user or root and writable by
// no one else: a copy that AI clients start is never taken from a file another
// user could have replaced.
Result<std::filesystem::path, std::string> install_os_side_bridge(const std::filesystem::path& source,
                                                                  const std::filesystem::path& folder);
// Removes the copy, the endpoint copy, left-over temporaries and the lock file,
// then the folder when nothing else is in it.
Result<void, std::string> remove_os_side_bridge(const std::filesystem::path& folder);

// Both regular files with the same bytes.
bool same_file_content(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace orvane::commands::mcp
