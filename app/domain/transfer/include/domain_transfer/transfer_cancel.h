#pragma once
// Cancellation of library transfers (export, import, root match) and,
// separately, of collection transfers. One flag each, as the dialogs use it:
// cancel sets it and stops every job running then; it stays set, so a job
// that registers after the press starts cancelled, until the dialog's reset
// before its next job clears it. Each job has a token of its own, cancelled
// when the flag is set at its start or later.
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace orvane::domain::transfer {

class CancelToken {
 public:
  bool cancelled() const { return flag_.load(std::memory_order_relaxed); }
  void cancel() { flag_.store(true, std::memory_order_relaxed); }

 private:
  std::atomic<bool> flag_{false};
};

// The shared state behind cancel_library_io: the tokens of running jobs.
class LibraryIoJobs {
 public:
  // A running job; unregisters itself when dropped.
  class Job {
   public:
    Job(LibraryIoJobs* owner, std::shared_ptr<CancelToken> token)
        : owner_(owner), token_(std::move(token)) {}
    Job(Job&& other) noexcept : owner_(other.owner_), token_(std::move(other.token_)) {
      other.owner_ = nullptr;
    }
    Job& operator=(Job&&) = delete;
    ~Job() {
      if (owner_ && token_) owner_->finish(token_);
    }
    const CancelToken& token() const { return *token_; }

   private:
    LibraryIoJobs* owner_;
    std::shared_ptr<CancelToken> token_;
  };

  // Registers a new job; its token is cancelled already while the flag is
  // set. Any thread.
  Job begin();
  // Sets the flag and cancels every job running now. Any thread; never blocks
  // for long.
  void cancel();
  // Clears the flag: the next job runs. A job cancelled already stays so.
  void reset();
  std::size_t running() const;

 private:
  void finish(const std::shared_ptr<CancelToken>& token);
  mutable std::mutex mutex_;
  bool cancel_pressed_ = false;
  std::vector<std::shared_ptr<CancelToken>> tokens_;
};

}  // namespace orvane::domain::transfer
