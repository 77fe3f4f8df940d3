// Folder watches through inotify. inotify is not recursive: every folder of the
// tree gets its own watch, and folders that appear later get theirs when their
// creation is seen. A per-watch map gives the folder of each event, so a file
// change marks only its folder dirty. Folder creations, moves and deletions, and
// a queue overflow (lost events), mark the whole library dirty: the next batch
// walks the tree and nothing is missed. A watch follows its folder, not its
// path: the root moved away, deleted or unmounted ends the watch (the watcher
// watches the path again), and a folder moved out of the tree drops its
// watches, so that nothing outside the library is taken for a change in it.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <unordered_map>

#include "base/named_thread.h"
#include "base/unicode.h"
#include "scan/file_system.h"
#include "scan/folder_walk.h"
#include "watch/notify_engine.h"

namespace orvane::infra::watch {
namespace {

constexpr std::uint32_t kFolderMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE |
                                      IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF |
                                      IN_MOVE_SELF | IN_ONLYDIR;
// Events keep coming during a long copy: deliver at least this often.
constexpr std::uint64_t kMaxHoldMs = 2000;

std::string errno_text(int err) {
  if (err == ENOSPC) {
    return "inotify の監視数が上限に達しました (fs.inotify.max_user_watches を増やしてください)";
  }
  if (err == EMFILE) {
    return "inotify のインスタンス数が上限に達しました (fs.inotify.max_user_instances を増やしてください)";
  }
  return std::strerror(err);
}

std::uint64_t now_ms() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

class InotifyWatch final : public FolderWatch {
 public:
  InotifyWatch(std::filesystem::path root, std::uint64_t debounce_ms,
               std::function<void(FolderChange)> on_change)
      : root_(std::move(root)), debounce_ms_(debounce_ms), on_change_(std::move(on_change)) {}

  ~InotifyWatch() override {
    if (stop_fd_ >= 0) {
      const std::uint64_t one = 1;
      [[maybe_unused]] auto n = ::write(stop_fd_, &one, sizeof one);
    }
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
    if (stop_fd_ >= 0) ::close(stop_fd_);
  }

  Result<void, std::string> start() {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return unexpected(errno_text(errno));
    stop_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop_fd_ < 0) return unexpected(errno_text(errno));
    auto root_info = scan::real_file_system().stat(root_, true);
    ORVANE_TRY(root_info);
    root_dev_ = root_info->dev;
    root_ino_ = root_info->ino;
    // The root's own link is followed; below it links are never watched.
    if (auto added = add_tree(root_, "", true); !added) return unexpected(added.error());
    auto thread = NamedThread::spawn("watch-inotify", [this] { run(); });
    if (!thread) return unexpected(thread.error().message);
    thread_ = std::move(*thread);
    return {};
  }

  bool watches_its_root() const override {
    if (root_left_.load()) return false;
    auto now = scan::real_file_system().stat(root_, true);
    return now && now->dev == root_dev_ && now->ino == root_ino_;
  }

 private:
  Result<void, std::string> add_one(const std::filesystem::path& dir, const std::string& rel,
                                    bool follow, std::uint64_t ino) {
    const std::uint32_t mask = kFolderMask | (follow ? 0u : IN_DONT_FOLLOW);
    const int wd = ::inotify_add_watch(fd_, dir.c_str(), mask);
    if (wd < 0) return unexpected(errno_text(errno));
    folders_[wd] = {rel, ino};
    return {};
  }

  Result<void, std::string> add_tree(const std::filesystem::path& dir, const std::string& rel,
                                     bool follow) {
    auto self = scan::real_file_system().stat(dir, follow);
    if (!self || self->kind != scan::NodeKind::Directory) {
      // The root must be there to be watched; a folder below that vanished
      // meanwhile is covered by its parent's event.
      if (rel.empty()) return unexpected(self ? std::string(std::strerror(ENOTDIR)) : self.error());
      return {};
    }
    if (auto added = add_one(dir, rel, follow, self->ino); !added) return added;
    auto items = scan::real_file_system().list(dir);
    if (!items) return {};  // vanished meanwhile; its parent's event covers it
    for (const auto& item : *items) {
      if (item.kind != scan::NodeKind::Directory && item.kind != scan::NodeKind::Unknown) continue;
      if (!is_valid_utf8(item.name)) continue;  // cannot be catalogued anyway
      const auto child = dir / item.name;
      auto info = scan::real_file_system().stat(child, false);
      if (!info || info->kind != scan::NodeKind::Directory || info->dev != root_dev_) continue;
      const std::string child_rel = rel.empty() ? item.name : rel + "/" + item.name;
      if (auto added = add_tree(child, child_rel, false); !added) return added;
    }
    return {};
  }

  // A folder of the tree got IN_MOVE_SELF. Moved within the tree, its watches
  // already follow it (the move's IN_MOVED_TO gave them their new place);
  // moved out, each watch below it whose folder is no longer at its place goes.
  void folder_moved(const std::string& rel) {
    const std::string below = rel + "/";
    std::vector<int> gone;
    for (const auto& [wd, folder] : folders_) {
      if (folder.rel != rel && !folder.rel.starts_with(below)) continue;
      auto info = scan::real_file_system().stat(root_ / folder.rel, false);
      if (!info || info->kind != scan::NodeKind::Directory || info->ino != folder.ino) gone.push_back(wd);
    }
    for (int wd : gone) {
      ::inotify_rm_watch(fd_, wd);
      folders_.erase(wd);
    }
  }

  void note_dir(const std::string& rel) {
    if (!whole_) dirty_.insert(rel);
  }
  void note_whole() {
    whole_ = true;
    dirty_.clear();
  }

  void handle(const inotify_event& ev) {
    if (root_left_.load()) return;  // what happens in the folder now elsewhere is no change of the library
    if (ev.mask & IN_Q_OVERFLOW) return note_whole();
    auto it = folders_.find(ev.wd);
    if (it == folders_.end()) return;
    const std::string rel = it->second.rel;
    // The root's own watch ends only with the root: moved, deleted, unmounted.
    if (rel.empty() && (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED))) {
      root_left_.store(true);
      return;
    }
    if (ev.mask & IN_IGNORED) {
      folders_.erase(it);
      return;
    }
    if (ev.mask & IN_MOVE_SELF) {
      folder_moved(rel);
      return note_whole();
    }
    if (ev.mask & IN_DELETE_SELF) return note_whole();
    const std::string name = ev.len > 0 ? std::string(ev.name) : std::string();
    if (ev.mask & IN_ISDIR) {
      if (ev.mask & (IN_CREATE | IN_MOVED_TO)) {
        const std::string child_rel = rel.empty() ? name : rel + "/" + name;
        auto dir = rel.empty() ? root_ / name : root_ / rel / name;
        if (auto added = add_tree(dir, child_rel, false); !added) errors_.push_back(added.error());
      }
      return note_whole();
    }
    if (name.empty() || !scan::accepted_audio_extension(scan::lossy_utf8(name))) return;
    note_dir(rel);
  }

  bool have_batch() const {
    return (root_left_.load() && !told_root_left_) || whole_ || !dirty_.empty() || !errors_.empty();
  }

  void deliver() {
    FolderChange change;
    if (root_left_.load()) {
      change.root_left = true;
      told_root_left_ = true;
    } else if (!errors_.empty()) {
      change.errors = std::move(errors_);
    } else if (!whole_) {
      change.dirs = std::move(dirty_);
    }
    errors_.clear();
    dirty_.clear();
    whole_ = false;
    on_change_(std::move(change));
  }

  void run() {
    alignas(inotify_event) char buffer[64 * 1024];
    std::uint64_t first_at = 0, last_at = 0;
    for (;;) {
      int timeout = -1;
      if (have_batch()) {
        const std::uint64_t now = now_ms();
        const std::uint64_t due = std::min(last_at + debounce_ms_, first_at + kMaxHoldMs);
        timeout = due > now ? static_cast<int>(due - now) : 0;
      }
      pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
      const int ready = ::poll(fds, 2, timeout);
      if (ready < 0 && errno != EINTR) {
        errors_.push_back(errno_text(errno));
        deliver();
        return;
      }
      if (fds[1].revents) return;
      if (ready > 0 && (fds[0].revents & POLLIN)) {
        const bool had = have_batch();
        for (;;) {
          const ssize_t n = ::read(fd_, buffer, sizeof buffer);
          if (n <= 0) break;
          for (ssize_t off = 0; off < n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buffer + off);
            handle(*ev);
            off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
          }
        }
        const std::uint64_t now = now_ms();
        if (have_batch()) {
          if (!had) first_at = now;
          last_at = now;
        }
        continue;
      }
      if (have_batch() && now_ms() >= std::min(last_at + debounce_ms_, first_at + kMaxHoldMs)) {
        deliver();
      }
    }
  }

  std::filesystem::path root_;
  std::uint64_t debounce_ms_;
  std::function<void(FolderChange)> on_change_;
  int fd_ = -1;
  int stop_fd_ = -1;
  std::uint64_t root_dev_ = 0;
  std::uint64_t root_ino_ = 0;
  // Set by the thread, read by watches_its_root() on the watcher's.
  std::atomic<bool> root_left_{false};
  bool told_root_left_ = false;
  NamedThread thread_;
  struct Folder {
    std::string rel;
    std::uint64_t ino = 0;
  };
  // Touched by start() before the thread runs, then by the thread alone.
  std::unordered_map<int, Folder> folders_;
  std::set<std::string> dirty_;
  bool whole_ = false;
  std::vector<std::string> errors_;
};

class InotifyFactory final : public FolderWatchFactory {
 public:
  Result<std::unique_ptr<FolderWatch>, std::string> start(
      const std::filesystem::path& root, std::uint64_t debounce_ms,
      std::function<void(FolderChange)> on_change) override {
    auto watch = std::make_unique<InotifyWatch>(root, debounce_ms, std::move(on_change));
    if (auto started = watch->start(); !started) return unexpected(started.error());
    return std::unique_ptr<FolderWatch>(std::move(watch));
  }
};

}  // namespace

FolderWatchFactory& inotify_watch_factory() {
  static InotifyFactory factory;
  return factory;
}

}  // namespace orvane::infra::watch
