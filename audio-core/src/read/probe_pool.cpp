#include "audio_core/probe_pool.h"

#include <linux/close_range.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <exception>
#include <string_view>
#include <utility>

#include "audio_core/probe.h"
#include "base/logging.h"
#include "base/named_thread.h"
#include "read/private_table.h"

namespace orvane::audio_core {
namespace {

constexpr std::string_view kLog = "audio_core::probe_pool";
// Files a worker takes at a time.
constexpr std::size_t kGrain = 4;

// Gives the calling thread a descriptor table of its own holding only 0, 1
// and 2 (the rest is not even copied). False when the kernel refuses (before
// 5.9, or a sandbox's filter): the thread then shares the process's table.
bool take_private_table() { return ::close_range(3, ~0U, CLOSE_RANGE_UNSHARE) == 0; }

ProbedFile timed_parse(const std::filesystem::path& path) {
  const auto t0 = std::chrono::steady_clock::now();
  auto info = parse_audio_file(path);
  const auto elapsed = std::chrono::steady_clock::now() - t0;
  return {std::move(info), std::chrono::duration<double, std::milli>(elapsed).count()};
}

struct Job {
  Job(std::size_t n, const std::function<void(std::size_t)>& t) : count(n), task(t) {}
  std::size_t count;
  const std::function<void(std::size_t)>& task;
  std::atomic<std::size_t> next{0};
  std::mutex noted_mutex;
  std::vector<std::pair<std::size_t, PrivateTableNotes>> noted;  // the few tasks with notes
  std::exception_ptr thrown;  // the first task's exception, for the caller; under noted_mutex
  std::size_t finished = 0;  // tasks done; under the pool's mutex
  unsigned active = 0;       // workers holding the job; under the pool's mutex
};

// Runs tasks of `job` until none is left untaken; returns how many it ran.
std::size_t run_share(Job& job) {
  PrivateTableNotes* notes = private_table_notes();
  const std::size_t n = job.count;
  std::size_t done = 0;
  for (std::size_t begin; (begin = job.next.fetch_add(kGrain, std::memory_order_relaxed)) < n;) {
    const std::size_t end = std::min(n, begin + kGrain);
    for (std::size_t i = begin; i < end; ++i) {
      try {
        job.task(i);
      } catch (...) {
        std::lock_guard lock(job.noted_mutex);
        if (!job.thrown) job.thrown = std::current_exception();
      }
      if (notes && (notes->needs_decoder || !notes->warnings.empty())) {
        std::lock_guard lock(job.noted_mutex);
        job.noted.emplace_back(i, std::exchange(*notes, {}));
      }
    }
    done += end - begin;
  }
  return done;
}

}  // namespace

struct ProbePool::State {
  unsigned max_threads = 1;
  std::mutex mutex;
  std::condition_variable work;      // a job was queued, or the pool is stopping
  std::condition_variable progress;  // a job may be finished
  std::deque<Job*> jobs;             // each with tasks not yet taken, oldest first
  std::vector<NamedThread> workers;
  // The process the workers run in: a forked child has none of them. Read
  // without `mutex`, which a worker may have held at the fork: the child's
  // copy of it then stays locked.
  std::atomic<pid_t> started_in{0};
  bool stopping = false;

  void worker() {
    PrivateTableNotes notes;
    if (take_private_table()) set_private_table_notes(&notes);
    std::unique_lock lock(mutex);
    for (;;) {
      work.wait(lock, [&] { return stopping || !jobs.empty(); });
      if (jobs.empty()) break;
      Job& job = *jobs.front();
      ++job.active;
      lock.unlock();
      const std::size_t done = run_share(job);
      lock.lock();
      // Every task of the job is taken now: no other worker should pick it up.
      if (!jobs.empty() && jobs.front() == &job) jobs.pop_front();
      --job.active;
      job.finished += done;
      if (job.active == 0 && job.finished == job.count) progress.notify_all();
    }
    set_private_table_notes(nullptr);
  }

  // Starts workers up to `wanted` (within the maximum); under `mutex`.
  void start_workers(std::size_t wanted) {
    wanted = std::min<std::size_t>(wanted, max_threads);
    if (workers.empty()) started_in.store(::getpid(), std::memory_order_release);
    while (workers.size() < wanted) {
      auto thread = NamedThread::spawn("audio-probe", [this] { worker(); });
      if (!thread) {
        logging::warn(kLog, "could not start a probe thread: {}", thread.error().message);
        return;
      }
      workers.push_back(std::move(*thread));
    }
  }
};

ProbePool::ProbePool(unsigned threads) : state_(std::make_unique<State>()) {
  state_->max_threads = std::max(1u, threads);
}

ProbePool::~ProbePool() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->work.notify_all();
  state_->workers.clear();  // joins
}

void ProbePool::start_all_for_tests() {
  std::lock_guard lock(state_->mutex);
  state_->start_workers(state_->max_threads);
}

void ProbePool::run(std::size_t count, const std::function<void(std::size_t)>& task) {
  if (count == 0) return;
  State& s = *state_;
  Job job(count, task);
  const pid_t started_in = s.started_in.load(std::memory_order_acquire);
  const bool forked = started_in != 0 && started_in != ::getpid();
  if (!forked) {
    std::unique_lock lock(s.mutex);
    s.start_workers((count + kGrain - 1) / kGrain);
    if (!s.workers.empty()) {
      s.jobs.push_back(&job);
      s.work.notify_all();
      s.progress.wait(lock, [&] { return job.active == 0 && job.finished == count; });
    }
  }
  // No worker could start, or this is a forked child of the process that has
  // them: the tasks run here.
  if (job.next.load() < count) run_share(job);
  // As a parallel loop would: the other tasks ran, the first error is the caller's.
  if (job.thrown) std::rethrow_exception(job.thrown);

  std::sort(job.noted.begin(), job.noted.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [i, notes] : job.noted) {
    if (notes.needs_decoder) {
      task(i);
      continue;
    }
    for (const auto& w : notes.warnings) logging::warn(w.target, "{}", w.message);
  }
}

std::vector<std::unique_ptr<ProbedFile>> ProbePool::parse(std::span<const std::filesystem::path> paths) {
  std::vector<std::unique_ptr<ProbedFile>> results(paths.size());
  run(paths.size(), [&](std::size_t i) { results[i] = std::make_unique<ProbedFile>(timed_parse(paths[i])); });
  return results;
}

}  // namespace orvane::audio_core
