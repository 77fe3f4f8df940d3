#pragma once
// Telling the windows what a journalled change, an undo or a redo touched,
// from the journal's own account of it: the same events whichever face made
// the change, so the window and the operation index follow an undo from the
// command line exactly as one from the assistant.
#include "domain_mutation/mutation_effects.h"
#include "shell/app_handle.h"

namespace orvane::domain::change_events {

// "data-changed" for the tags, collections and libraries (watch flags count
// as libraries) the plan names, which patches the operation index, then its
// "rating-changed" events lowest rating first; changed watch flags also make
// the library watcher reload its targets. Nothing for an empty plan.
void broadcast_mutation_plan(const shell::AppHandle& app, const mutation::MutationBroadcastPlan& plan);

}  // namespace orvane::domain::change_events
