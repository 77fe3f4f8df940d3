/*
 * Finds which candidate files are gone from disk without letting a stalled volume hold the caller
 * indefinitely. A detached probe thread stats the candidates in order and passes each answer
 * through a channel, while the caller waits a limited time for each one. Answers are remembered
 * per library uuid, and that cache serves calls that skip the probe or cannot start one. A uuid
 * has at most one probe in flight, so a stat that hangs ties up one thread for its library, not
 * one per call.
 */
#include "domain_similarity/absent_check.h"

#include <sys/stat.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <system_error>
#include <thread>
#include <utility>

#include "base/logging.h"

namespace orvane::domain::similarity {
namespace {

using logging::Level;
constexpr std::string_view kLog = "orvane::similarity";

StatAnswer real_stat(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return StatAnswer::Present;
  // Only "no such entry" errors count as absent; any other failure, such as denied permission,
  // leaves the file present and so among those to analyse.
  return errno == ENOENT || errno == ENOTDIR ? StatAnswer::Absent : StatAnswer::Present;
}

// One check's answers: the probe sends, the caller receives; the caller
// closes it when it gives up, which the probe notices at its next send.
struct Channel {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<std::pair<std::int64_t, bool>> answers;
  bool receiver_gone = false;
  bool sender_done = false;
};

}  // namespace

// Held by shared_ptr and copied into each probe, so a probe still stuck in stat can outlive the
// checker.
struct AbsentFileChecker::Shared {
  std::mutex cache_mutex;
  std::map<std::string, std::set<std::int64_t>> cache;
  std::mutex flight_mutex;
  std::set<std::string> in_flight;
};

AbsentFileChecker::AbsentFileChecker(Stat stat, std::chrono::milliseconds limit)
    : shared_(std::make_shared<Shared>()), stat_(stat ? std::move(stat) : Stat(real_stat)), limit_(limit) {}

AbsentFileChecker::~AbsentFileChecker() = default;

std::set<std::int64_t> AbsentFileChecker::cached(const std::string& uuid) {
  std::lock_guard lock(shared_->cache_mutex);
  auto it = shared_->cache.find(uuid);
  return it == shared_->cache.end() ? std::set<std::int64_t>{} : it->second;
}

std::set<std::int64_t> AbsentFileChecker::check(const std::string& uuid,
                                                const std::map<std::int64_t, std::filesystem::path>& candidates,
                                                bool skip) {
  if (skip) return cached(uuid);
  std::set<std::int64_t> absent;
  bool complete = true;
  if (!candidates.empty()) {
    {
      std::lock_guard lock(shared_->flight_mutex);
      // The insert fails while an earlier probe for this uuid has not returned.
      if (!shared_->in_flight.insert(uuid).second) {
        logging::record(Level::Warn, kLog,
                        "前回の不在確認がまだ返っていません (応答しないボリュームの可能性。今回は確認を省きます)",
                        {{"library_uuid", uuid}});
        return cached(uuid);
      }
    }
    auto channel = std::make_shared<Channel>();
    try {
      std::thread([channel, shared = shared_, stat = stat_, candidates, uuid] {
        pthread_setname_np(pthread_self(), "absent-probe");
        for (const auto& [id, path] : candidates) {
          // Runs outside the channel lock, so a hanging stat never keeps the caller from timing
          // out.
          const bool gone = stat(path) == StatAnswer::Absent;
          std::lock_guard lock(channel->mutex);
          if (channel->receiver_gone) break;
          channel->answers.emplace_back(id, gone);
          channel->arrived.notify_one();
        }
        {
          std::lock_guard lock(channel->mutex);
          channel->sender_done = true;
          channel->arrived.notify_one();
        }
        std::lock_guard lock(shared->flight_mutex);
        shared->in_flight.erase(uuid);
      }).detach();
    } catch (const std::system_error& e) {
      {
        // No probe started to clear the mark, so it is cleared here; otherwise later checks of
        // this uuid would all be turned away.
        std::lock_guard lock(shared_->flight_mutex);
        shared_->in_flight.erase(uuid);
      }
      logging::record(Level::Warn, kLog, "不在確認のスレッドを起動できません (今回は確認を省きます)",
                      {{"library_uuid", uuid}, {"error", e.what()}});
      return cached(uuid);
    }
    std::unique_lock lock(channel->mutex);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      // The limit applies to each answer, not the whole check: 10 candidates may take up to 10
      // times `limit_`.
      const bool got = channel->arrived.wait_for(lock, limit_, [&] { return !channel->answers.empty() || channel->sender_done; });
      if (!got || channel->answers.empty()) {
        logging::record(Level::Warn, kLog, "不在確認の stat が上限時間内に返りませんでした (残りは解析対象に残します)",
                        {{"library_uuid", uuid}, {"checked", std::to_string(i)},
                         {"total", std::to_string(candidates.size())}, {"timeout_ms", std::to_string(limit_.count())}});
        complete = false;
        break;
      }
      auto [id, gone] = channel->answers.front();
      channel->answers.pop_front();
      if (gone) absent.insert(id);
    }
    channel->receiver_gone = true;
  }
  std::lock_guard lock(shared_->cache_mutex);
  auto& entry = shared_->cache[uuid];
  // A full check replaces the cache; a partial one only adds to it. With 3 cached and 5 found gone
  // before a timeout, the cache holds 3 and 5, but the call returns 5 alone.
  if (complete) {
    entry = absent;
  } else {
    entry.insert(absent.begin(), absent.end());
  }
  return absent;
}

AbsentFileChecker& process_absent_checker() {
  static AbsentFileChecker checker;
  return checker;
}

}  // namespace orvane::domain::similarity
