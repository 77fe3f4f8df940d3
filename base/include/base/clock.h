#pragma once
// Time as the catalogue stores it: whole seconds since 1970 (UTC), and an
// injectable clock for code whose behaviour depends on time.
#include <chrono>
#include <cstdint>

namespace orvane {

std::int64_t now_unix_secs();
std::int64_t now_unix_millis();

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point now() const = 0;
};

// The real wall clock.
const Clock& system_clock();

}  // namespace orvane
