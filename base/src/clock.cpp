#include "base/clock.h"

#include <algorithm>

namespace orvane {

std::int64_t now_unix_secs() {
  using namespace std::chrono;
  // A clock set before 1970 reads as 0, never as a negative time.
  return std::max<std::int64_t>(0, duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

std::int64_t now_unix_millis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

namespace {
class WallClock final : public Clock {
 public:
  std::chrono::system_clock::time_point now() const override {
    return std::chrono::system_clock::now();
  }
};
}  // namespace

const Clock& system_clock() {
  static const WallClock clock;
  return clock;
}

}  // namespace orvane
