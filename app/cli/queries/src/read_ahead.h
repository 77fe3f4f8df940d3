#pragma once
// Batches made on a thread of their own while the caller sends the ones
// before them: reading a stream's rows and writing them to the connection
// then overlap instead of taking turns.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "base/result.h"
#include "cli/cmd_error.h"

namespace orvane::cli::queries {

template <typename T>
class ReadAhead {
 public:
  using Made = Result<T, CmdError>;
  // `make(i)` makes batch i of `count`, in order, at most `depth` ahead of the
  // one taken last. A failed batch is the last one made.
  ReadAhead(std::size_t count, std::size_t depth, std::function<Made(std::size_t)> make)
      : count_(count), depth_(depth ? depth : 1), make_(std::move(make)) {
    try {
      worker_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      inline_ = true;  // no thread to be had: each batch is made when it is taken
    }
  }
  ~ReadAhead() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next batch; none after the last (or after a failed one). An exception
  // the maker threw is thrown here, on the caller's thread.
  std::optional<Made> next() {
    if (inline_) {
      if (taken_ >= count_ || failed_) return std::nullopt;
      Made made = make_(taken_++);
      failed_ = !made;
      return made;
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !ready_.empty() || done_; });
    if (ready_.empty()) {
      if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
      return std::nullopt;
    }
    Made made = std::move(ready_.front());
    ready_.pop_front();
    lock.unlock();
    changed_.notify_all();
    return made;
  }

 private:
  void run() {
    for (std::size_t i = 0; i < count_; ++i) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stop_ || ready_.size() < depth_; });
        if (stop_) break;
      }
      std::optional<Made> made;
      try {
        made.emplace(make_(i));
      } catch (...) {
        std::lock_guard lock(mutex_);
        thrown_ = std::current_exception();
        break;
      }
      const bool failed = !*made;
      {
        std::lock_guard lock(mutex_);
        ready_.push_back(std::move(*made));
      }
      changed_.notify_all();
      if (failed) break;
    }
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
  }

  const std::size_t count_, depth_;
  std::function<Made(std::size_t)> make_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Made> ready_;
  std::exception_ptr thrown_;
  bool stop_ = false, done_ = false;
  bool inline_ = false, failed_ = false;
  std::size_t taken_ = 0;
  std::thread worker_;
};

}  // namespace orvane::cli::queries
