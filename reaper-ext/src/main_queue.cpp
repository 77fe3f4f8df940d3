/*
 * Holds the jobs other threads post and runs them one by one from the host's timer. The queue's
 * mutex is never held while a job runs, so a job may itself post another, which the same pass then
 * picks up.
 */
#include "main_queue.h"

#include <atomic>
#include <deque>
#include <exception>

#include "log.h"
#include "peaks/peaks.h"

namespace orvane::reaper {
namespace {

struct Queue {
  std::mutex mutex;
  std::deque<Job> jobs;
};
Queue& queue() {
  // Never deleted, so a thread that posts during process exit still finds a valid queue.
  static auto* q = new Queue();
  return *q;
}
std::atomic<bool> jobs_running{false};

}  // namespace

std::string panic_message(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what()[0] != '\0' ? e.what() : "(no message)";
  } catch (const std::string& s) {
    return s.empty() ? "(no message)" : s;
  } catch (const char* s) {
    return s && *s ? s : "(no message)";
  } catch (...) {
    return "(no message)";
  }
}

void post_job(Job job) {
  std::lock_guard lock(queue().mutex);
  queue().jobs.push_back(std::move(job));
  // No message window on this platform: the next timer tick runs the job.
}

void run_main_thread_jobs() {
  // A job may let the host run its timer again; that inner call returns here and leaves the flag
  // to the outer one.
  if (jobs_running.exchange(true)) return;
  for (;;) {
    Job job;
    {
      std::lock_guard lock(queue().mutex);
      if (queue().jobs.empty()) break;
      job = std::move(queue().jobs.front());
      queue().jobs.pop_front();
    }
    try {
      job();
    } catch (...) {
      log_line("メインスレッドの仕事で panic を止めた: " + panic_message(std::current_exception()));
    }
  }
  jobs_running.store(false);
}

size_t drop_queued_jobs() {
  std::deque<Job> dropped;
  {
    std::lock_guard lock(queue().mutex);
    dropped.swap(queue().jobs);
  }
  return dropped.size();  // destroyed here, outside the lock, unrun
}

void on_timer() {
  try {
    run_main_thread_jobs();
  } catch (...) {
    log_line("timer: panic を止めた");
  }
  // Guarded separately, so that a failure among the jobs does not cost the peaks their turn.
  try {
    run_peak_tick();
  } catch (...) {
    log_line("timer: ピーク作成の panic を止めた");
  }
}

}  // namespace orvane::reaper
