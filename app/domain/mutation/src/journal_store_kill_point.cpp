/*
 * Compares the kind of each journal write with a request read from the environment, then kills the
 * process or sleeps on a match. Each request is read once, at the first call, so later changes to
 * the variables have no effect.
 */
#include "journal_store_kill_point.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace orvane::domain::mutation {
namespace {

struct JournalPoint {
  std::string kind;
  unsigned long count = 0;
};

// Splits at the last colon: "commit:2" gives kind "commit" and count 2. A count without leading
// digits parses as 0 and is refused like a real 0.
std::optional<JournalPoint> read_kill_point(const char* variable) {
  const char* data = std::getenv("ORVANE_E2E_DATA_DIR");
  const char* allow = std::getenv("ORVANE_ALLOW_TEST_PROFILE_OVERRIDE");
  const char* asked = std::getenv(variable);
  if (!data || !*data || !allow || std::string_view(allow) != "1" || !asked) return std::nullopt;
  const std::string_view text(asked);
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto count = std::strtoul(std::string(text.substr(colon + 1)).c_str(), nullptr, 10);
  if (count == 0) return std::nullopt;
  return JournalPoint{std::string(text.substr(0, colon)), count};
}

// The observer's words for the two record writes, as a test names them.
std::string_view kind_of(std::string_view what) {
  if (what == "INSERT INTO") return "put";
  if (what == "UPDATE journal_ops") return "commit";
  return what;
}

}  // namespace

void kill_at_journal_write_if_asked(std::string_view what, std::uint32_t seq) {
  static const std::optional<JournalPoint> point = read_kill_point("ORVANE_E2E_KILL_AT_JOURNAL_WRITE");
  static std::atomic<unsigned long> seen{0};
  if (!point || kind_of(what) != point->kind) return;
  // Writes of other kinds have already returned, so seen counts matching ones only: "forget:2"
  // fires on the second forget, while "commit:2" compares the step number directly.
  if (seq != 0 ? seq == point->count : ++seen == point->count) std::raise(SIGKILL);
}

void slow_journal_write_if_asked(std::string_view what) {
  static const std::optional<JournalPoint> slow = read_kill_point("ORVANE_E2E_SLOW_JOURNAL_WRITE");
  if (slow && kind_of(what) == slow->kind) std::this_thread::sleep_for(std::chrono::milliseconds(slow->count));
}

}  // namespace orvane::domain::mutation
