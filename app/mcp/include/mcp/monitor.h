#pragma once
// What happened on the MCP server this run: counters and a ring of the last
// 200 activity entries. One instance per process; every writer takes the lock.
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::mcp {

enum class ActivityKind : std::uint8_t { Server = 0, Connection = 1, Tool = 2, Egress = 4 };

struct ActivityEntry {
  std::uint64_t seq = 0;
  std::uint64_t at_ms = 0;
  ActivityKind kind = ActivityKind::Server;
  std::string name;
  std::string detail;
  bool ok = true;
  std::optional<std::uint64_t> elapsed_ms;
};

inline constexpr std::size_t kActivityLogCapacity = 200;
inline constexpr std::size_t kActivityDetailMaxChars = 200;

struct MonitorState {
  std::deque<ActivityEntry> activity;
  std::string pipe_label;
  std::uint64_t activity_seq = 0;
  std::uint64_t connections_total = 0;
  std::uint64_t token_failures_total = 0;
  std::uint32_t live_connections = 0;
  bool running = false;
  // The egress inspector's counts and the verdict of its start-up self-test.
  std::uint64_t egress_leak_alerts = 0;
  std::uint64_t egress_injection_alerts = 0;
  std::uint64_t egress_label_notices = 0;
  std::optional<bool> egress_self_test;

  // Appends one entry; the caller holds the monitor's lock.
  void record(ActivityKind kind, std::string_view name, std::string detail, bool ok,
              std::optional<std::uint64_t> elapsed_ms = std::nullopt);
};

class McpMonitor {
 public:
  // Runs `change` on the state under the lock.
  template <typename F>
  auto with(F&& change) {
    std::lock_guard lock(mutex_);
    return change(state_);
  }

 private:
  std::mutex mutex_;
  MonitorState state_;
};

}  // namespace orvane::mcp
