// The outside-change counters and their event.
#include "domain_change_events/mutation_state.h"

#include "base/logging.h"

namespace orvane::domain::change_events {
namespace {

using Counters = std::array<std::uint32_t, 2>;

bool active_of(const Counters& c) {
  return static_cast<std::uint32_t>(c[0] + c[1]) != 0;  // the sum wraps like the counters
}

// "cli" only while the command line alone runs: an assistant change is the
// one worth naming when both overlap.
MutationSource reported_of(const Counters& c) {
  return c[1] > 0 && c[0] == 0 ? MutationSource::Cli : MutationSource::Mcp;
}

void change_count(const shell::AppHandle& app, MutationSource source, bool enter) {
  auto state = app.state().try_get<MutationUiState>();
  if (!state) return;
  auto counters = state->counters.lock_ignoring_poison();  // the counts stay usable
  const bool was_active = active_of(*counters);
  const MutationSource was_reported = reported_of(*counters);
  auto& count = (*counters)[static_cast<std::size_t>(source)];
  if (enter) {
    ++count;
  } else if (count > 0) {
    --count;
  }
  const bool now_active = active_of(*counters);
  const MutationSource now_reported = reported_of(*counters);
  const bool due = was_active != now_active || (now_active && was_reported != now_reported);
  if (!due) return;
  // Sent under the lock so two changes never report their states out of order.
  auto payload = mutation_state_payload(now_active, now_reported);
  if (auto sent = app.emit_all("mcp-mutation-state", payload); !sent) {
    logging::record(logging::Level::Warn, "orvane::commands::mutation_ui", "mcp-mutation-state の emit に失敗",
                    {{"error", sent.error()}, {"payload", payload.dump()}});
  }
}

}  // namespace

json::Json mutation_state_payload(bool active, MutationSource reported) {
  json::Json payload = json::Json::object();
  payload["active"] = active;
  payload["source"] = reported == MutationSource::Cli ? "cli" : "mcp";
  return payload;
}

MutationStateGuard enter_mutation_state(const shell::AppHandle& app, MutationSource source) {
  change_count(app, source, true);
  return MutationStateGuard(app, source);
}

void leave_mutation_state(const shell::AppHandle& app, MutationSource source) {
  change_count(app, source, false);
}

MutationStateGuard::~MutationStateGuard() {
  if (active_) leave_mutation_state(app_, source_);
}

}  // namespace orvane::domain::change_events
