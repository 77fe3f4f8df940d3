// A domain change told to the windows and the operation index.
#include "domain_change_events/program_announcer.h"

#include "domain_change_events/mutation_broadcast.h"

namespace orvane::domain::change_events {

void ProgramAnnouncer::announce(const mutation::MutationBroadcastPlan& plan) { broadcast_mutation_plan(app_, plan); }

}  // namespace orvane::domain::change_events
