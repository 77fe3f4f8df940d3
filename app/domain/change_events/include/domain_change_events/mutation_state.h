#pragma once
// Whether an outside change (assistant or command line) is running, so the
// window can show it: one count per source and "mcp-mutation-state"
// {"active", "source"} whenever the combined picture changes. Any thread.
#include <array>
#include <cstdint>

#include "base/poisonable_mutex.h"
#include "shell/app_handle.h"

namespace orvane::domain::change_events {

enum class MutationSource : std::uint8_t { Mcp = 0, Cli = 1 };

// Managed from set-up; both counts 0.
class MutationUiState {
 public:
  PoisonableMutex<std::array<std::uint32_t, 2>> counters;
};

// Counts one running change while it lives; released on every path.
class MutationStateGuard {
 public:
  MutationStateGuard(shell::AppHandle app, MutationSource source)
      : app_(std::move(app)), source_(source) {}
  MutationStateGuard(MutationStateGuard&& other) noexcept
      : app_(other.app_), source_(other.source_), active_(std::exchange(other.active_, false)) {}
  MutationStateGuard& operator=(MutationStateGuard&&) = delete;
  ~MutationStateGuard();

 private:
  shell::AppHandle app_;
  MutationSource source_;
  bool active_ = true;
};

// {"active": bool, "source": "mcp"|"cli"}.
json::Json mutation_state_payload(bool active, MutationSource reported);

// Counts one change of `source` and sends the event when the picture changed.
// Never fails; without a managed state nothing is counted.
[[nodiscard]] MutationStateGuard enter_mutation_state(const shell::AppHandle& app,
                                                      MutationSource source);
// What the guard runs on release; a count at 0 stays 0.
void leave_mutation_state(const shell::AppHandle& app, MutationSource source);

}  // namespace orvane::domain::change_events
