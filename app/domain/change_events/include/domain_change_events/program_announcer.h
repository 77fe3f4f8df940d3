#pragma once
// The announcer a face hands a domain change function: it tells the windows
// and the operation index what the change touched, exactly as the journal's
// account of a change is told (`broadcast_mutation_plan`).
#include <utility>

#include "domain_mutation/change_announcer.h"
#include "shell/app_handle.h"

namespace orvane::domain::change_events {

class ProgramAnnouncer final : public mutation::ChangeAnnouncer {
 public:
  explicit ProgramAnnouncer(shell::AppHandle app) : app_(std::move(app)) {}
  void announce(const mutation::MutationBroadcastPlan& plan) override;

 private:
  shell::AppHandle app_;
};

}  // namespace orvane::domain::change_events
