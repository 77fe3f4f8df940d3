// The process-wide flags of the root jobs.
#include "domain_library/root_jobs.h"

namespace orvane::domain::library {

std::atomic<bool>& root_match_busy() {
  static std::atomic<bool> busy{false};
  return busy;
}

RootJobSlot::RootJobSlot() {
  bool expected = false;
  held_ = root_match_busy().compare_exchange_strong(expected, true);
}

RootJobSlot::~RootJobSlot() {
  if (held_) root_match_busy().store(false);
}

}  // namespace orvane::domain::library
