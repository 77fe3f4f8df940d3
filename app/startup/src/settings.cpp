// The start-up's watch reconcile setting and the libraries watched at the start.
#include "startup/settings.h"

#include "startup/services.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <mutex>

namespace orvane::startup {

// Turns the stored watch interval into minutes and holds two start-up values for other threads to
// read: that interval in milliseconds and the sorted ids of the watched libraries. Missing,
// non-numeric or overflowing text gives 15, while a number out of range is clamped: "+30" gives
// 30, "0" gives 1, "500" gives 180. The interval is an atomic; the id list needs its mutex.
std::uint32_t watch_reconcile_minutes_from(const std::optional<std::string>& value) {
  constexpr std::uint32_t kDefault = 15, kMin = 1, kMax = 180;
  if (!value) return kDefault;
  std::string_view text = *value;
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return kDefault;
  for (char c : text) {
    if (c < '0' || c > '9') return kDefault;
  }
  std::uint32_t minutes = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), minutes);
  if (ec != std::errc() || end != text.data() + text.size()) return kDefault;
  if (minutes < kMin) return kMin;
  if (minutes > kMax) return kMax;
  return minutes;
}

std::uint32_t read_watch_reconcile_minutes(StartupCatalogue& catalogue) {
  return watch_reconcile_minutes_from(catalogue.app_config("watch_reconcile_minutes"));
}

namespace {
// Stays 0 until the set-up stores an interval.
std::atomic<std::uint32_t> g_reconcile_ms{0};
std::mutex g_watched_mutex;
std::vector<std::uint32_t> g_watched;
}  // namespace

void set_watch_reconcile_interval_ms(std::uint32_t ms) { g_reconcile_ms.store(ms); }
std::uint32_t watch_reconcile_interval_ms() { return g_reconcile_ms.load(); }

void set_libraries_watched_at_start(std::vector<std::uint32_t> ids) {
  std::sort(ids.begin(), ids.end());
  std::lock_guard lock(g_watched_mutex);
  g_watched = std::move(ids);
}

std::vector<std::uint32_t> libraries_watched_at_start() {
  std::lock_guard lock(g_watched_mutex);
  // Returns a copy made under the lock, so callers may keep it.
  return g_watched;
}

}  // namespace orvane::startup
