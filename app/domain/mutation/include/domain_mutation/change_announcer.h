#pragma once
// Who hears of a change the domain made. The windows and the operation index
// are reached through a component that builds on this one, so a face hands
// the domain function the announcer that component makes for the program
// (domain_change_events' `program_announcer`); the domain function tells it
// once the change is written, patched and journalled. Without one nothing is
// told: a batch or a plan tells its whole change once it ends.
#include "domain_mutation/mutation_effects.h"

namespace orvane::domain::mutation {

class ChangeAnnouncer {
 public:
  virtual ~ChangeAnnouncer() = default;
  // Ratings under their new values, and which trees changed.
  virtual void announce(const MutationBroadcastPlan& plan) = 0;
};

}  // namespace orvane::domain::mutation
