#pragma once
// Command-line scratch requests wait here until the main window's front-end
// says it is ready; a page reload makes it unready again. Bounded and watched.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "domain_search/json_reader.h"

namespace orvane::domain::search {

// A request for the front-end, or its rejection ("not-absolute", "not-found").
struct ScratchEntry {
  bool rejected = false;
  std::string reason;  // when rejected
  Json request;        // the request record, when not rejected
  const char* kind() const { return rejected ? "rejected" : "request"; }
};

class ScratchHoldQueue {
 public:
  static constexpr std::size_t kMaxHeld = 64;
  static constexpr std::chrono::seconds kPileUpWarnAfter{60};

  using Emit = std::function<void(const ScratchEntry&)>;
  using Now = std::function<std::chrono::steady_clock::time_point()>;

  // `emit` sends an entry to the main window (never fails); `now` is the clock.
  ScratchHoldQueue(Emit emit, Now now);

  // Emits at once when the front-end is ready for the current page and nothing
  // is being drained; otherwise holds it (dropping the oldest past 64).
  void hold_or_emit(ScratchEntry entry);
  // The front-end reported ready: hands out the held entries in order.
  void front_end_ready();
  // The main window started loading a page.
  void page_load_started();

  // Tests watch how many entries are held with it.
  std::size_t held_count_for_tests();

 private:
  Emit emit_;
  Now now_;
  std::mutex mutex_;
  std::optional<std::uint64_t> ready_epoch_;
  std::uint64_t page_epoch_ = 0;
  bool draining_ = false;
  std::deque<ScratchEntry> held_;
  std::optional<std::chrono::steady_clock::time_point> held_since_;
};

}  // namespace orvane::domain::search
