/*
 * Gives the system clock's whole seconds since 1970, with earlier times raised to 0.
 */
#include "base/clock.h"

#include <algorithm>
#include <chrono>

namespace orvane {

std::int64_t now_unix_secs() {
  using namespace std::chrono;
  return std::max<std::int64_t>(0, duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace orvane
