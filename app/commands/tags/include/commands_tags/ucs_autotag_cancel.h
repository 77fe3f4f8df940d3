#pragma once
// The cancellation state of UCS auto-tagging runs, managed from set-up.
#include <atomic>
#include <cstdint>

namespace orvane::commands::tags {

// Cancellation by run: every run takes the token current when it starts; a
// cancel stops every run started so far, and a reset gives later runs a fresh
// token. So a run started after a reset can never be stopped by a cancel that
// was meant for an earlier one, nor an earlier cancelled run revived by it.
class UcsAutotagCancel {
 public:
  std::uint64_t current() const { return token_.load(); }
  void reset() { token_.fetch_add(1); }
  void cancel() { cancelled_through_.store(token_.load()); }
  bool cancelled(std::uint64_t run) const { return cancelled_through_.load() >= run; }

 private:
  std::atomic<std::uint64_t> token_{1};
  std::atomic<std::uint64_t> cancelled_through_{0};
};

}  // namespace orvane::commands::tags
