// update sound and update sounds over the program's shared state.
#include "cli/sound_update_commands.h"

#include "cli/tree_commands.h"
#include "cli_verbs/sound_update_run.h"
#include "domain_change_events/data_changed.h"
#include "query_services.h"

namespace orvane::cli {
namespace {

namespace v = cli_verbs;

// Builds the change descriptors behind update sound and update sounds. A descriptor's prepare step
// turns the request into a plan and stores it in the type-erased state of PreparedChange; its
// apply step takes the plan out again, runs it on the program's database, index and undo history,
// and converts the run with outcome_of. What the windows must hear is packed into the outcome as a
// closure over announce, not sent during the run. For update sounds, the --plan flag sends both
// steps to the plan descriptor instead.
void announce(const shell::AppHandle& app, const domain::mutation::MutationBroadcastPlan& effects) {
  namespace events = domain::change_events;
  if (effects.tags) events::broadcast_data_changed(app, {events::DataDomain::Tags});
  // Each rating value gets its own broadcast with the sounds that now have it: three sounds set to
  // 4 and one to 0 make two broadcasts.
  for (const auto& [rating, keys] : effects.ratings_by_value) {
    std::vector<events::SoundKey> changed;
    for (const auto& [library, file] : keys) changed.emplace_back(library, file);
    events::broadcast_rating_changed(app, changed, rating, effects.index_generation);
  }
}

ChangeOutcome outcome_of(const shell::AppHandle& app, v::SoundUpdateRun run) {
  ChangeOutcome o;
  o.kind = run.kind == v::SoundUpdateRun::Kind::Done      ? ChangeOutcome::Kind::Done
           : run.kind == v::SoundUpdateRun::Kind::Partial ? ChangeOutcome::Kind::Partial
                                                          : ChangeOutcome::Kind::Failed;
  o.result = std::move(run.result);
  o.summary = std::move(run.summary);
  o.error = std::move(run.error);
  o.nothing_changed = run.nothing_changed;
  // The closure owns the moved effects and its own app handle, because run is gone by the time it
  // is called. A run without effects leaves o.effects unset.
  if (run.effects) o.effects = [app, effects = std::move(*run.effects)] { announce(app, effects); };
  return o;
}

using Prepare = Result<v::PreparedSoundUpdate, CmdError> (*)(const v::ServicesSource&, const CmdRequest&);

// The two sound verbs differ only in target and in the prepare function passed here; the apply
// step is shared, so both must store a SoundUpdatePlan.
ChangeDescriptor sound_descriptor(const shell::AppHandle& app, std::string_view target, Prepare prepare) {
  ChangeDescriptor d;
  d.verb = "update";
  d.target = target;
  d.prepare = [app, prepare](ChangeContext& context) -> Result<PreparedChange, CmdError> {
    auto env = query_environment(app, &context.reply, context.request.selection);
    auto prepared = prepare(env.services, context.request);
    ORVANE_TRY(prepared);
    PreparedChange out;
    out.limit_applies = true;
    // The keys are counted before the plan is moved into state below; afterwards the plan would be
    // empty.
    out.sound_count = prepared->plan.keys.size();
    out.token_generations = std::move(prepared->token_generations);
    out.state = std::move(prepared->plan);
    return out;
  };
  d.apply = [app](ChangeContext& context, PreparedChange& prepared) -> ChangeOutcome {
    // The pointer form of any_cast gives null for another type instead of throwing, so a
    // mismatched state becomes an error outcome.
    auto* plan = std::any_cast<v::SoundUpdatePlan>(&prepared.state);
    if (!plan) return ChangeOutcome::failed(CmdError::make("internal", "update sound(s): unexpected plan"));
    v::RunStates states;
    states.db = app.state().try_get<infra::database::Db>().get();
    states.index = app.state().try_get<search_index::SearchIndexState>().get();
    states.history = app.state().try_get<domain::mutation::UndoHistory>().get();
    // The plan is moved out even in a dry run, so a prepared change can be applied once.
    return outcome_of(app, v::run_sound_update(states, std::move(*plan), context.dry_run));
  };
  return d;
}

}  // namespace

std::vector<ChangeDescriptor> sound_update_descriptors(const shell::AppHandle& app) {
  std::vector<ChangeDescriptor> out;
  out.push_back(sound_descriptor(app, "sound", v::prepare_update_sound));
  // update sounds --plan is the plan's; without it the sound update.
  ChangeDescriptor sounds = sound_descriptor(app, "sounds", v::prepare_update_sounds);
  ChangeDescriptor plan = plan_descriptor(app, "sounds");
  sounds.classify = plan.classify;
  // The init-capture copies the old prepare before the assignment replaces it; calling
  // sounds.prepare from inside would call this lambda again. The apply step below tests the same
  // flag, so each plan reaches the code that knows its type.
  sounds.prepare = [single = sounds.prepare, plan = plan.prepare](ChangeContext& context) {
    return context.request.flags.count("plan") ? plan(context) : single(context);
  };
  sounds.apply = [single = sounds.apply, plan = plan.apply](ChangeContext& context, PreparedChange& prepared) {
    return context.request.flags.count("plan") ? plan(context, prepared) : single(context, prepared);
  };
  out.push_back(std::move(sounds));
  return out;
}

}  // namespace orvane::cli
