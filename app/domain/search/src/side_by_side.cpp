// The kept reader threads and the hand-out of a call's tasks among them.
#include "side_by_side.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>

#include "base/named_thread.h"

namespace orvane::domain::search {
namespace {

// One call's tasks. Shared with the threads that take part, so a thread that
// looks at it after its last task has ended still finds it.
struct Job {
  Job(std::size_t count, const std::function<void(std::size_t)>& body) : n(count), task(body) {}
  const std::size_t n;
  // The caller's: it outlives every task, as the caller waits for them all.
  const std::function<void(std::size_t)>& task;
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::condition_variable ended;
  std::size_t done = 0;
  std::exception_ptr failure;

  // Runs the next task nobody has taken; false when none is left.
  bool run_one() {
    const std::size_t i = next.fetch_add(1);
    if (i >= n) return false;
    std::exception_ptr thrown;
    try {
      task(i);
    } catch (...) {
      thrown = std::current_exception();
    }
    std::lock_guard lock(mutex);
    if (thrown && !failure) failure = thrown;
    if (++done == n) ended.notify_all();
    return true;
  }
};

class ReaderPool {
 public:
  ReaderPool() {
    for (std::size_t t = 1; t < kSideBySideReaders; ++t) {
      auto thread = NamedThread::spawn("search-row-reader", [this] { serve(); });
      if (!thread) break;  // fewer helpers: the callers run more themselves
      thread->detach();
      ++threads_;
    }
  }

  std::size_t threads() const { return threads_; }

  void post(const std::shared_ptr<Job>& job, std::size_t helpers) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(job);
    }
    if (helpers >= threads_) {
      wake_.notify_all();
    } else {
      for (std::size_t i = 0; i < helpers; ++i) wake_.notify_one();
    }
  }

  void withdraw(const std::shared_ptr<Job>& job) {
    std::lock_guard lock(mutex_);
    queue_.erase(std::remove(queue_.begin(), queue_.end(), job), queue_.end());
  }

 private:
  void serve() {
    for (;;) {
      std::shared_ptr<Job> job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return !queue_.empty(); });
        job = queue_.front();
      }
      if (job->run_one()) continue;
      std::lock_guard lock(mutex_);
      if (!queue_.empty() && queue_.front() == job) queue_.pop_front();
    }
  }

  std::size_t threads_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Job>> queue_;
};

// Started at the first call and kept to the end of the process: its threads
// wait for work and are never joined, so nothing of it is torn down at exit.
ReaderPool& reader_pool() {
  static ReaderPool* pool = new ReaderPool;
  return *pool;
}

}  // namespace

void run_side_by_side(std::size_t n, const std::function<void(std::size_t)>& task) {
  if (n == 0) return;
  if (n == 1) {
    task(0);
    return;
  }
  ReaderPool& pool = reader_pool();
  auto job = std::make_shared<Job>(n, task);
  pool.post(job, std::min(n - 1, pool.threads()));
  while (job->run_one()) {
  }
  pool.withdraw(job);
  std::unique_lock lock(job->mutex);
  job->ended.wait(lock, [&] { return job->done == job->n; });
  if (job->failure) std::rethrow_exception(job->failure);
}

}  // namespace orvane::domain::search
