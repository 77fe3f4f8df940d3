/*
 * Reads the watcher's timings and optional engine choice through an injected lookup, so any source
 * of name and value pairs can stand in for the real environment. WatcherSettings::from_env asks
 * watch_timing_from_env for each timing and then handles the engine name itself. Both honour an
 * override only while the allow variable is exactly "1"; otherwise a set variable is warned about
 * and the default stands.
 */
#include "watch/watch_settings.h"

#include <cstdlib>
#include <limits>

#include "base/logging.h"

namespace orvane::infra::watch {
namespace {

constexpr std::string_view kLogWatcher = "orvane::infra::library_watcher";
constexpr std::string_view kLogWatch = "orvane::watch";

bool override_allowed(const EnvLookup& env) {
  auto v = env("ORVANE_ALLOW_TEST_PROFILE_OVERRIDE");
  return v && *v == "1";
}

// Accepts decimal digits after at most one leading plus sign; empty text, a lone plus, spaces, a
// minus sign or overflow give nullopt.
std::optional<std::uint64_t> parse_u64(const std::string& text) {
  std::string_view s = text;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since the unsigned product would wrap silently. With the maximum
    // 18446744073709551615 and value 1844674407370955161, a next digit of 5 still fits, while 6
    // lowers the bound to 1844674407370955160 and is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

EnvLookup process_env() {
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
  };
}

std::uint64_t watch_timing_from_env(const EnvLookup& env, const char* name,
                                    std::uint64_t fallback) {
  const bool allowed = override_allowed(env);
  auto raw = env(name);
  if (!raw) return fallback;
  if (!allowed) {
    logging::warn(kLogWatcher,
                  "watch デバウンス override は ORVANE_ALLOW_TEST_PROFILE_OVERRIDE=1 が無いため無視します");
    return fallback;
  }
  auto parsed = parse_u64(*raw);
  // Zero counts as unusable, like unparsable text, so no timing taken from the environment can be
  // 0.
  if (!parsed || *parsed == 0) return fallback;
  return *parsed;
}

WatcherSettings WatcherSettings::from_env(const EnvLookup& env) {
  WatcherSettings s;
  s.debounce_ms = watch_timing_from_env(env, "ORVANE_WATCH_DEBOUNCE_MS", 1500);
  s.max_wait_ms = watch_timing_from_env(env, "ORVANE_WATCH_MAX_WAIT_MS", 10000);
  // The loop's start is told once its quiet timings are known, before what it
  // reads next can warn.
  logging::record(logging::Level::Info, kLogWatch, "library watcher 起動 (reconcile 待ち)",
                  {{"quiet_ms", std::to_string(s.debounce_ms)}, {"max_wait_ms", std::to_string(s.max_wait_ms)}});
  s.usn_poll_ms = watch_timing_from_env(env, "ORVANE_WATCH_USN_POLL_MS", 2000);
  // Keeps the poll interval at 100 ms or more: an override of 50 becomes 100, while 0 has already
  // become 2000.
  if (s.usn_poll_ms <= 100) s.usn_poll_ms = 100;
  s.reconcile_ms = watch_timing_from_env(env, "ORVANE_WATCH_RECONCILE_MS", kDefaultReconcileMs);
  auto forced = env("ORVANE_WATCH_FORCE_ENGINE");
  if (forced) {
    if (!override_allowed(env)) {
      logging::warn(kLogWatch,
                    "ORVANE_WATCH_FORCE_ENGINE は ORVANE_ALLOW_TEST_PROFILE_OVERRIDE=1 が無いため無視します");
    } else if (*forced == "usn") {
      s.forced_engine = WatchEngineKind::Usn;
    } else if (*forced == "fsevents") {
      s.forced_engine = WatchEngineKind::FsEvents;
    } else if (*forced == "fallback") {
      s.forced_engine = WatchEngineKind::Fallback;
    } else {
      logging::record(logging::Level::Warn, kLogWatch, "ORVANE_WATCH_FORCE_ENGINE の不正値を無視します",
                      {{"value", *forced}});
    }
  }
  return s;
}

std::uint64_t effective_reconcile_ms(std::uint64_t reconcile_ms, std::uint64_t app_setting_ms) {
  // An override that differs from the default wins over the application setting, in which 0 means
  // not set.
  if (reconcile_ms != kDefaultReconcileMs) return reconcile_ms;
  return app_setting_ms != 0 ? app_setting_ms : kDefaultReconcileMs;
}

}  // namespace orvane::infra::watch
