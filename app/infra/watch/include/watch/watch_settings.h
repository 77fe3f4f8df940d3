#pragma once
// The watcher's timings and forced engine from the ORVANE_WATCH_* variables,
// honoured only when ORVANE_ALLOW_TEST_PROFILE_OVERRIDE is exactly "1".
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "watch/watch_engine.h"

namespace orvane::infra::watch {

// Reads one environment variable; nullopt when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
EnvLookup process_env();

struct WatcherSettings {
  std::uint64_t debounce_ms = 1500;
  std::uint64_t max_wait_ms = 10000;
  std::uint64_t usn_poll_ms = 2000;
  std::uint64_t reconcile_ms = 900000;
  std::optional<WatchEngineKind> forced_engine;

  // Read as the watcher's loop starts: logs that start between the quiet
  // timings and the rest.
  static WatcherSettings from_env(const EnvLookup& env);
};

inline constexpr std::uint64_t kDefaultReconcileMs = 900000;

std::uint64_t watch_timing_from_env(const EnvLookup& env, const char* name,
                                    std::uint64_t fallback);

// The interval in effect: the variable when it differs from the default, else
// the application's setting (minutes x 60000) when non-zero, else the default.
std::uint64_t effective_reconcile_ms(std::uint64_t reconcile_ms, std::uint64_t app_setting_ms);

}  // namespace orvane::infra::watch
