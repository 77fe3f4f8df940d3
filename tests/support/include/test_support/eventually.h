#pragma once
// A wait that follows its condition, bounded for a busy machine.
#include <chrono>
#include <thread>

#include "test_support/patience.h"

namespace orvane::testing {

// Polls `ready` every few milliseconds, up to `limit`.
template <typename F>
bool eventually(F ready, std::chrono::seconds limit = patient(std::chrono::seconds(20))) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace orvane::testing
