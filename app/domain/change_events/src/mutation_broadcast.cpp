// The change events of a journal account.
#include "domain_change_events/mutation_broadcast.h"

#include "domain_change_events/data_changed.h"
#include "domain_library/shared_state.h"

namespace orvane::domain::change_events {

void broadcast_mutation_plan(const shell::AppHandle& app, const mutation::MutationBroadcastPlan& plan) {
  MutationEffects effects;
  for (const auto& [rating, keys] : plan.ratings_by_value) effects.ratings[rating] = keys;
  effects.index_generation = plan.index_generation;
  effects.tags_changed = plan.tags;
  effects.collections_changed = plan.collections;
  effects.libraries_changed = plan.libraries || plan.watch;
  broadcast_mutation_effects(app, effects);
  // The watcher follows the stored realtime-updates flags when it reloads its targets.
  if (plan.watch)
    if (auto control = app.state().try_get<library::WatchControl>()) (void)control->send(infra::watch::RefreshTargets{});
}

}  // namespace orvane::domain::change_events
