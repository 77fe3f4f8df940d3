#pragma once
// Work for the host's main thread. Other threads post jobs; the main thread
// runs them, in order, from the host's timer. A job that starts more than 10 s
// after it was posted does nothing; a waiter gives up when its job has not
// started by then, so a modal host cannot park connection threads for ever.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvane::reaper {

using Clock = std::chrono::steady_clock;
inline constexpr auto kJobExpiry = std::chrono::seconds(10);

using Job = std::function<void()>;

// Appends a job and wakes the main thread.
void post_job(Job job);
// Main thread: runs queued jobs until the queue is empty (not nested).
void run_main_thread_jobs();
// Unload: destroys every queued job unrun; gives how many there were.
size_t drop_queued_jobs();
// The registered timer callback.
void on_timer();

// The text of a caught failure, or "(no message)".
std::string panic_message(std::exception_ptr failure);

// One job's answer, shared by the job and its waiter.
template <typename T>
class JobSlot {
 public:
  enum class Outcome { Answered, Expired, Dropped };

  // Main thread, first thing in the job: false when the job must do nothing
  // (its waiter gave up, or it starts too late, which it reports as expired).
  bool begin() {
    std::lock_guard lock(mutex_);
    if (abandoned_) return false;
    if (Clock::now() - queued_ > kJobExpiry) {
      expired_ = true;
      cv_.notify_all();
      return false;
    }
    started_ = true;
    return true;
  }
  void answer(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
    cv_.notify_all();
  }
  // The job was destroyed without answering.
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    cv_.notify_all();
  }

  // Waits until the job answers; a job that has not started 10 s after it was
  // queued is abandoned (it will do nothing when it runs) and counts as expired.
  Outcome wait() {
    std::unique_lock lock(mutex_);
    const auto done = [&] { return value_.has_value() || closed_ || expired_; };
    if (!cv_.wait_until(lock, queued_ + kJobExpiry, [&] { return done() || started_; })) {
      abandoned_ = true;
      return Outcome::Expired;
    }
    cv_.wait(lock, done);
    if (value_) return Outcome::Answered;
    return expired_ ? Outcome::Expired : Outcome::Dropped;
  }
  T& value() { return *value_; }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  const Clock::time_point queued_ = Clock::now();
  std::optional<T> value_;
  bool started_ = false;
  bool expired_ = false;
  bool closed_ = false;
  bool abandoned_ = false;
};

// Closes the slot when the job is destroyed without answering.
template <typename T>
struct SlotCloser {
  std::shared_ptr<JobSlot<T>> slot;
  explicit SlotCloser(std::shared_ptr<JobSlot<T>> s) : slot(std::move(s)) {}
  SlotCloser(const SlotCloser&) = delete;
  ~SlotCloser() {
    if (slot) slot->close();
  }
};

// Posts work(slot) as a job and waits for its answer. `work` runs only when
// begin() allowed it and must answer. Gives the outcome and the answer.
template <typename T, typename Work>
std::pair<typename JobSlot<T>::Outcome, std::shared_ptr<JobSlot<T>>> run_on_main_thread(Work work) {
  auto slot = std::make_shared<JobSlot<T>>();
  auto closer = std::make_shared<SlotCloser<T>>(slot);
  post_job([closer, work = std::move(work)]() mutable {
    if (!closer->slot->begin()) return;
    work(*closer->slot);
  });
  closer.reset();
  auto outcome = slot->wait();
  return {outcome, slot};
}

inline constexpr const char* kShuttingDownText = "REAPER is shutting down";
inline constexpr const char* kBusyText =
    "REAPER was busy for more than 10 seconds (a dialog may be open); nothing was done";

}  // namespace orvane::reaper
