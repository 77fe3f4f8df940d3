// undo and redo on the command line.
#include "cli/undo_command.h"

#include "cli/ready_errors.h"
#include "database/db.h"
#include "domain_change_events/mutation_broadcast.h"
#include "domain_mutation/undo_redo.h"
#include "search_index/state.h"

namespace orvane::cli {
namespace {

using domain::mutation::MutErrorKind;
using domain::mutation::UndoDirection;

// The counts are apart: recorded is how many changes the step holds, reverted and skipped are what
// a run did with them. A null operation stands for no step to act on.
SortedJson undo_result_json(std::uint32_t reverted, std::uint32_t skipped, const SortedJson& operation,
                            std::uint64_t recorded, bool dry_run) {
  return SortedJson{{"dry_run", dry_run},   {"operation", operation}, {"recorded", recorded},
                    {"reverted", reverted}, {"skipped", skipped},     {"undo_available", false}};
}

// Shared by the real run, the dry run and the nothing-to-do answer, so all of them count as
// success. Failures go through ChangeOutcome::failed instead.
ChangeOutcome done(SortedJson result) {
  ChangeOutcome o;
  o.kind = ChangeOutcome::Kind::Done;
  // A count missing from the result reads as 0. The summary has to be built before the result is
  // moved into the outcome below.
  o.summary = "reverted=" + std::to_string(result.value("reverted", 0u)) + " skipped=" + std::to_string(result.value("skipped", 0u));
  o.result = std::move(result);
  return o;
}

}  // namespace

UndoStates program_undo_states(const shell::AppHandle& app) {
  UndoStates states;
  // The registry keeps every state for the program's life.
  states.db = app.state().try_get<infra::database::Db>().get();
  states.index = app.state().try_get<search_index::SearchIndexState>().get();
  states.history = app.state().try_get<domain::mutation::UndoHistory>().get();
  // The handle is captured by value, so the callback can outlive the reference passed in.
  states.announce = [app](const domain::mutation::MutationBroadcastPlan& plan) {
    domain::change_events::broadcast_mutation_plan(app, plan);
  };
  return states;
}

ChangeOutcome cli_undo_redo(const UndoStates& states, bool dry_run, UndoDirection direction) {
  auto not_ready = [](const char* what) {
    return ChangeOutcome::failed(CmdError::make("internal", std::string("the ") + what + " is not ready yet"));
  };
  if (!states.app) return ChangeOutcome::failed(app_not_ready_reply());
  // These pointers are null while a state is not registered. They must be checked here because the
  // context below dereferences all three.
  if (!states.db) return not_ready("database");
  if (!states.index) return not_ready("search index");
  if (!states.history) return ChangeOutcome::failed(undo_not_ready_reply());

  const auto step = states.history->current();
  const bool want_undone = direction == UndoDirection::Redo;
  // A step serves one direction at a time. With undone false, Undo applies and Redo does not; once
  // it is undone, the reverse holds. A mismatch is answered as Done with zero counts, not as an
  // error.
  const bool applicable = step.exists && step.undone == want_undone;
  if (!applicable) return done(undo_result_json(0, 0, nullptr, 0, dry_run));

  const std::string operation = domain::mutation::step_operation(step, true);
  const std::uint64_t recorded = domain::mutation::count_step_changes(step.records).total();
  // Returns before undo_redo is called, so nothing changes. For a step of 5 changes the reply has
  // reverted 0, skipped 0, recorded 5.
  if (dry_run) return done(undo_result_json(0, 0, operation, recorded, true));

  domain::mutation::UndoRedoContext context{*states.db, *states.index, *states.history};
  auto outcome = domain::mutation::undo_redo(context, direction);
  if (outcome) {
    auto reply = done(undo_result_json(outcome->reverted, outcome->skipped, operation, recorded, false));
    // The broadcast is handed back as an effect, not run here. It owns a copy of the callback and
    // the moved plan, since both states and outcome may be gone by the time it runs.
    if (states.announce) reply.effects = [announce = states.announce, plan = std::move(outcome->plan)] { announce(plan); };
    return reply;
  }
  const auto& error = outcome.error();
  // Nothing found to act on gives the same kind of answer as an inapplicable step, so a script
  // sees success with reverted 0.
  if (error.kind == MutErrorKind::NotFound) return done(undo_result_json(0, 0, nullptr, recorded, false));
  // Kept apart from the general mapping because data may already have changed, which the caller
  // has to be told.
  if (error.kind == MutErrorKind::Partial)
    return ChangeOutcome::failed(
        CmdError::make("partial", "the undo stopped part way and could not be rolled back, so some changes may have been reverted")
            .with_hint("check the result in the app; the app finishes rolling it back on its next start"));
  return ChangeOutcome::failed(mut_error_to_cmd_error(error));
}

ChangeDescriptor undo_redo_descriptor(UndoDirection direction, std::function<UndoStates()> states) {
  ChangeDescriptor d;
  d.verb = direction == UndoDirection::Undo ? "undo" : "redo";
  d.prepare = [](ChangeContext&) -> Result<PreparedChange, CmdError> { return PreparedChange{}; };
  // The states are fetched on each apply, not when the descriptor is built, so a state registered
  // later is still found.
  d.apply = [direction, states = std::move(states)](ChangeContext& context, PreparedChange&) {
    return cli_undo_redo(states(), context.dry_run, direction);
  };
  return d;
}

}  // namespace orvane::cli
