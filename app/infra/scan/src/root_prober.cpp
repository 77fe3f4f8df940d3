// The presence probe: one detached thread per folder path, a waiter's time
// limit, and later requests for a hung path joining the running probe.
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>

#include "base/logging.h"
#include "base/named_thread.h"
#include "database/files.h"
#include "database/paths.h"
#include "scan/root_presence.h"

namespace orvane::infra::scan {
namespace {

constexpr std::string_view kLog = "orvane::infra::root_presence";

enum : std::uint8_t { kAbsent = 0, kExists = 1, kWaiting = 2 };

// One probe's meeting point, shared by its thread and the callers waiting on its key. The state
// leaves kWaiting once and then stays; info holds a value only together with kExists.
struct Slot {
  std::mutex mutex;
  std::condition_variable cv;
  std::uint8_t state = kWaiting;
  std::optional<NodeInfo> info;
};

// Both fields change under one lock, so a waiter that sees a final state also sees the info that
// belongs to it.
void answer(Slot& slot, std::uint8_t state, std::optional<NodeInfo> info) {
  {
    std::lock_guard lock(slot.mutex);
    slot.state = state;
    slot.info = std::move(info);
  }
  // Several callers may wait on one slot, so all are woken. The lock is already released here, so
  // they do not wake only to block on it.
  slot.cv.notify_all();
}

// Detaching means nobody joins the thread, so a body stuck in a file system call cannot hold up
// its starter. A spawn failure comes back as its message.
Result<void, std::string> start_detached(std::function<void()> body) {
  auto thread = NamedThread::spawn("root-presence-probe", std::move(body));
  if (!thread) return unexpected(thread.error().message);
  thread->detach();
  return {};
}

}  // namespace

// Held through a shared_ptr, so a probe thread can still take its entry out after the RootProber
// is gone.
struct RootProber::Inner {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<Slot>> running;

  void remove(const std::string& key, const std::shared_ptr<Slot>& slot) {
    std::lock_guard lock(mutex);
    // The key alone is not enough: a newer probe may have taken it since, and its entry must stay.
    // Comparing slots limits the erase to the caller's own entry.
    auto it = running.find(key);
    if (it != running.end() && it->second == slot) running.erase(it);
  }
};

// Spellings of one path that differ in separator kind, doubled or trailing separators or "." parts
// get one key: "C:\Music\.\fx\" and "C:/Music//fx" both give "C:/Music/fx". Letter case and ".."
// are kept, and an empty path gives an empty key.
std::string presence_path_key(std::string_view path) {
  std::string key;
  if (!path.empty() && (path.front() == '/' || path.front() == '\\')) key = "/";
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = i;
    while (j < path.size() && path[j] != '/' && path[j] != '\\') ++j;
    std::string_view part = path.substr(i, j - i);
    if (!part.empty() && part != ".") {
      // A leading "/" already ends with a separator, so "/a" does not become "//a".
      if (!key.empty() && key.back() != '/') key.push_back('/');
      key.append(part);
    }
    i = j + 1;
  }
  return key;
}

std::string format_root_identity(std::uint64_t dev, std::uint64_t ino) {
  return database::format_file_identity(dev, ino);
}

// An empty stat or start is replaced by the real file system and a detached thread.
RootProber::RootProber(FolderStat stat, std::chrono::milliseconds timeout, ThreadStarter start)
    : inner_(std::make_shared<Inner>()),
      stat_(stat ? std::move(stat)
                 : FolderStat([](const std::filesystem::path& p) {
                     return real_file_system().stat(p, true);
                   })),
      timeout_(timeout),
      start_(start ? std::move(start) : ThreadStarter(start_detached)) {}

std::size_t RootProber::running() const {
  std::lock_guard lock(inner_->mutex);
  return inner_->running.size();
}

ProbeAnswer RootProber::probe(const std::string& path) {
  // Captures copies, because the look may still be running after this call has timed out and
  // returned.
  auto look = [stat = stat_, path]() -> std::optional<NodeInfo> {
    auto info = stat(path);
    // Anything but a directory counts as absent, so a plain file at the path gives Missing.
    if (info && info->kind == NodeKind::Directory) return *info;
    return std::nullopt;
  };
  auto found = run(presence_path_key(path), path, std::move(look));
  switch (found.outcome) {
    case ProbeOutcome::Present:
      // Reading info is valid here because run() reports Present only for a look that returned a
      // value.
      return {ProbeOutcome::Present, format_root_identity(found.info->dev, found.info->ino)};
    case ProbeOutcome::Missing:
      return {ProbeOutcome::Missing, std::nullopt};
    case ProbeOutcome::Unanswered:
      break;
  }
  logging::record(logging::Level::Warn, kLog,
                  "ルートの存在確認が上限時間内に返りませんでした (見つからない扱い)",
                  {{"path", path}, {"timeout_ms", std::to_string(timeout_.count())}});
  return {ProbeOutcome::Unanswered, std::nullopt};
}

ProbeOutcome RootProber::probe_files(const std::string& root,
                                     const std::vector<database::CataloguedFile>& files) {
  auto look = [stat = stat_, root, files]() -> std::optional<NodeInfo> {
    auto size_of = [&stat](const std::filesystem::path& p) -> std::optional<std::uint64_t> {
      auto info = stat(p);
      if (!info || info->kind != NodeKind::File) return std::nullopt;
      return info->size_bytes;
    };
    // The empty NodeInfo only marks a hit; callers of this function get the outcome and not the
    // info.
    if (database::folder_holds_any(root, files, size_of)) return NodeInfo{};
    return std::nullopt;
  };
  // Its own key: a look for files never joins a probe of the folder itself.
  auto found = run(presence_path_key(root) + "\n(files)", root, std::move(look));
  if (found.outcome == ProbeOutcome::Unanswered) {
    logging::record(logging::Level::Warn, kLog,
                    "ルートの中のファイルの確認が上限時間内に返りませんでした (見つからない扱い)",
                    {{"path", root}, {"timeout_ms", std::to_string(timeout_.count())}});
  }
  return found.outcome;
}

// Finding and inserting the slot happen under one lock, so two callers with the same key cannot
// both start a thread. A caller that joins drops its own look and waits for the running one.
RootProber::Found RootProber::run(const std::string& key, const std::string& path,
                                  std::function<std::optional<NodeInfo>()> look) {
  std::shared_ptr<Slot> slot;
  bool start_thread = false;
  {
    std::lock_guard lock(inner_->mutex);
    auto it = inner_->running.find(key);
    if (it != inner_->running.end()) {
      slot = it->second;
    } else {
      slot = std::make_shared<Slot>();
      inner_->running.emplace(key, slot);
      start_thread = true;
    }
  }
  // Started outside the lock, because the body takes the same mutex in remove().
  if (start_thread) {
    // The thread owns shares of everything it touches: a hung stat may outlive
    // the caller and even the prober.
    auto body = [inner = inner_, key, slot, look = std::move(look)] {
      auto info = look();
      // The entry goes before the answer is given. A caller that has its answer and asks again
      // therefore starts a fresh look instead of joining a finished one.
      inner->remove(key, slot);
      const bool exists = info.has_value();
      answer(*slot, exists ? kExists : kAbsent, std::move(info));
    };
    if (auto started = start_(std::move(body)); !started) {
      // No thread will fill this slot, so the entry is removed and the slot answered here. Without
      // that, callers who joined meanwhile would wait out their whole limit.
      inner_->remove(key, slot);
      logging::record(logging::Level::Warn, kLog,
                      "ルートの存在確認スレッドを起動できません (見つからない扱い)",
                      {{"path", path}, {"error", started.error()}});
      answer(*slot, kAbsent, std::nullopt);
      return {ProbeOutcome::Missing, std::nullopt};
    }
  }
  // Each caller counts its own limit from here, also when it joins an old probe. A fixed deadline
  // keeps spurious wake-ups from extending the wait.
  const auto deadline = std::chrono::steady_clock::now() + timeout_;
  std::unique_lock lock(slot->mutex);
  // The state is tested before the first wait, so an answer given before this point is not missed.
  while (slot->state == kWaiting) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    // Whole milliseconds, a started one counting as whole.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    // With 0.4 ms left this waits 1 ms; rounding down to 0 would spin until the deadline.
    slot->cv.wait_for(lock, left);
  }
  switch (slot->state) {
    case kExists:
      // Copied under the lock, not moved, since other waiters may still read the same slot.
      return {ProbeOutcome::Present, slot->info};
    case kAbsent:
      return {ProbeOutcome::Missing, std::nullopt};
    default:
      // The slot stays in the running map after a timeout, so the hung thread is still counted and
      // can be joined.
      return {ProbeOutcome::Unanswered, std::nullopt};
  }
}

}  // namespace orvane::infra::scan
