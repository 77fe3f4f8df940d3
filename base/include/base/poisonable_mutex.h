#pragma once
// A mutex-protected value that remembers when a holder failed while holding it.
// C++ mutexes do not record that; code that must stop (or log and go on) after
// such a failure asks `lock()` and gets `LockPoisoned` instead of a guard.
#include <exception>
#include <mutex>
#include <utility>

#include "base/result.h"

namespace orvane {

struct LockPoisoned {};

template <typename T>
class PoisonableMutex {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          exceptions_at_entry_(other.exceptions_at_entry_) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      // An exception leaving the holder's scope means the value may be half-changed.
      if (owner_ && std::uncaught_exceptions() > exceptions_at_entry_) owner_->poisoned_ = true;
    }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }
    // Marks the value untrustworthy as a holder's exception would: tests
    // poison a lock with it to see how its users go on.
    void poison_for_tests() { owner_->poisoned_ = true; }

   private:
    friend class PoisonableMutex;
    explicit Guard(PoisonableMutex* owner)
        : owner_(owner), lock_(owner->mutex_), exceptions_at_entry_(std::uncaught_exceptions()) {}
    PoisonableMutex* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_entry_;
  };

  PoisonableMutex() = default;
  explicit PoisonableMutex(T value) : value_(std::move(value)) {}

  // Blocks until the lock is free. Poisoned when an earlier holder failed.
  Result<Guard, LockPoisoned> lock() {
    Guard guard(this);
    if (poisoned_) return unexpected(LockPoisoned{});
    return Result<Guard, LockPoisoned>(std::move(guard));
  }

  // Takes the lock even when poisoned, for callers that log and go on.
  Guard lock_ignoring_poison() { return Guard(this); }

  bool is_poisoned() const { return poisoned_; }
  // Trusts the value again: a test lifts a poison it set and goes on with the value.
  void clear_poison_for_tests() { poisoned_ = false; }

 private:
  std::mutex mutex_;
  T value_{};
  bool poisoned_ = false;
};

}  // namespace orvane
