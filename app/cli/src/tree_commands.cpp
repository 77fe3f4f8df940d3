// The tree verbs on the changing-command path.
#include "cli/tree_commands.h"

#include <chrono>

#include "cli/ready_errors.h"
#include "cli_plans/plan_input.h"
#include "cli_plans/plan_run.h"
#include "cli_plans/sound_plan.h"
#include "cli_plans/ucs_autotag_plan.h"
#include "cli/scratch_add.h"
#include "cli/verb_errors.h"
#include "cli_verbs/scratch_file_add.h"
#include "domain_change_events/scratch_import.h"
#include "domain_change_events/ucs_autotag_run.h"
#include "cli_tree/scratch_changes.h"
#include "scan/scan_coordinator.h"
#include "cli_queries/evaluation.h"
#include "cli_tree/change_registry.h"
#include "cli_tree/collection_verbs.h"
#include "cli_tree/member_sort.h"
#include "cli_tree/smart_collection.h"
#include "cli_tree/tree_verbs.h"
#include "database/db.h"
#include "domain_change_events/data_changed.h"
#include "domain_change_events/scratch_list_changes.h"
#include "domain_mutation/undo_history.h"
#include "domain_search/search_settings.h"
#include "platform/data_paths.h"
#include "search_index/state.h"
#include "query_services.h"
#include "watch/watcher_messages.h"

namespace orvane::cli {
namespace {

using infra::database::Db;
using Core = std::function<Result<tree::TreeChange, CmdError>(Db&, const CmdRequest&, bool dry_run)>;

// Connects the tree verbs and the update plans to the runner of changing commands. Each command
// becomes a ChangeDescriptor: its prepare step checks the request and leaves a change or plan in
// PreparedChange, and its apply step carries that out and reports a ChangeOutcome. Where a target
// has several forms, such as a plan or a plain update, both steps pick the form by the same flags,
// because the stored type must fit the apply code. Program state is looked up when a step runs,
// not when descriptors are built, and a missing state is either refused or passed on as null.
void announce(const shell::AppHandle& app, const domain::mutation::MutationBroadcastPlan& effects) {
  using domain::change_events::DataDomain;
  // The domains are gathered first so that a change to several of them makes one broadcast.
  // Libraries and watch share a domain, which is therefore added once.
  std::vector<DataDomain> domains;
  if (effects.libraries || effects.watch) domains.push_back(DataDomain::Libraries);
  if (effects.tags) domains.push_back(DataDomain::Tags);
  if (effects.collections) domains.push_back(DataDomain::Collections);
  if (!domains.empty()) domain::change_events::broadcast_data_changed(app, domains);
  // A sound plan's ratings.
  for (const auto& [rating, keys] : effects.ratings_by_value) {
    std::vector<domain::change_events::SoundKey> changed;
    for (const auto& key : keys) changed.emplace_back(key.first, key.second);
    domain::change_events::broadcast_rating_changed(app, changed, rating, effects.index_generation);
  }
  // The watcher follows the stored realtime-updates flags when it reloads its targets.
  if (effects.watch)
    if (auto channel = app.state().try_get<infra::watch::WatcherChannel>()) (void)channel->send(infra::watch::RefreshTargets{});
}

// The Scratch tab's reorder and removal, outside the undo journal.
// What the runner reports of an applied change or plan; the windows are told
// only when something changed.
template <typename Applied>
ChangeOutcome outcome_of(const shell::AppHandle& app, Result<Applied, CmdError> applied) {
  // A change that failed outright carries no result and no effects; one that got part of the way
  // is an applied value with partial set.
  if (!applied) return ChangeOutcome::failed(applied.error());
  ChangeOutcome o;
  // The kind is read from partial before the next line moves it away.
  o.kind = applied->partial ? ChangeOutcome::Kind::Partial : ChangeOutcome::Kind::Done;
  o.error = std::move(applied->partial);
  o.result = std::move(applied->reply);
  o.summary = std::move(applied->summary);
  o.nothing_changed = !applied->changed;
  // The effects are copied into the closure, since applied ends with this call. Without a change
  // o.effects stays unset and no window is told.
  if (applied->changed) o.effects = [app, effects = applied->effects] { announce(app, effects); };
  return o;
}

// Gives the tree code one function for both scratch changes: the kind ScratchRemoval removes the
// ids, and any other kind is taken as a reorder, with the ids passed on as the order.
std::function<Result<void, std::string>(tree::TreeChange::Kind, const std::vector<std::uint32_t>&)> scratch_changes(
    const shell::AppHandle& app) {
  return [app](tree::TreeChange::Kind kind, const std::vector<std::uint32_t>& ids) -> Result<void, std::string> {
    namespace ce = domain::change_events;
    if (kind == tree::TreeChange::Kind::ScratchRemoval) return ce::remove_scratch_items(app, ids);
    return ce::reorder_scratch(app, ids);
  };
}

// Copying a file into the Scratch tab goes through the scratch area's own
// add, the one a drop on the tab takes.
cli_verbs::ScratchFileSources scratch_file_sources(const shell::AppHandle& app) {
  // Collects the functions and the database pointer that scratch_file_add_command works through,
  // so that the command itself needs no app handle.
  cli_verbs::ScratchFileSources s;
  // The registry keeps every state for the program's life.
  s.db = app.state().try_get<Db>().get();
  s.not_ready = app_not_ready_error;
  s.file_access = file_access_error;
  s.audio_unfit = probe_unfit_reason;
  // The import function takes a list; one path becomes a list of one item, with the two deletion
  // flags copied across.
  s.import = [app](const std::string& path, DeleteSourceFlags deletion) {
    domain::change_events::ScratchImportItem item;
    item.path = path;
    item.delete_source = deletion.delete_source;
    item.delete_source_dir = deletion.delete_source_dir;
    return domain::change_events::import_into_scratch(app, {item});
  };
  // The list source is fetched once and kept in the closure. An empty source means there is no
  // Scratch tab, and is reported as an error so that it is not taken for an empty list.
  s.list_order = [list = scratch_source(app)]() -> Result<std::vector<std::uint32_t>, std::string> {
    if (!list) return unexpected(std::string("the Scratch tab is not available"));
    auto items = list();
    if (!items) return unexpected(std::move(items.error().message));
    std::vector<std::uint32_t> ids;
    for (const auto& item : *items) ids.push_back(item.id);
    return ids;
  };
  return s;
}

// scratch: --add <path> prepares nothing: the options it does not combine
// with are refused first, and the apply step does the whole work.
ChangeDescriptor with_scratch_file_add(const shell::AppHandle& app, ChangeDescriptor collection) {
  // Starting from a copy keeps the verb, target and classify function of update collection; only
  // the two steps are replaced, and each falls through to the old one for other requests.
  ChangeDescriptor d = collection;
  d.prepare = [prepare = collection.prepare](ChangeContext& context) -> Result<PreparedChange, CmdError> {
    if (!is_scratch_add_request(context.request)) return prepare(context);
    if (auto refused = tree::check_scratch_add_alone(context.request.flags)) return unexpected(std::move(*refused));
    // The state is left empty. The apply step tests the request again and does not look at the
    // state on this path.
    return PreparedChange{};
  };
  d.apply = [app, apply = collection.apply](ChangeContext& context, PreparedChange& prepared) -> ChangeOutcome {
    if (!is_scratch_add_request(context.request)) return apply(context, prepared);
    // The dry run is not handled here but passed on, so the command itself decides what it leaves
    // undone.
    auto added = cli_verbs::scratch_file_add_command(context.request, context.dry_run, scratch_file_sources(app));
    if (!added) return ChangeOutcome::failed(std::move(added.error()));
    ChangeOutcome o;
    o.kind = ChangeOutcome::Kind::Done;
    o.result = std::move(added->reply);
    o.summary = std::move(added->summary);
    return o;
  };
  return d;
}

// The common form of the tree verbs: core works out the whole change during prepare, and apply
// passes it to tree_change_apply. A verb therefore supplies only its own core function, which also
// learns whether this is a dry run.
ChangeDescriptor tree_descriptor(const shell::AppHandle& app, std::string_view verb, std::string_view target, Core core) {
  ChangeDescriptor d;
  d.verb = verb;
  d.target = target;
  // The registry's policy for this very request comes first; classify_change is the fallback for
  // commands without a row or without a policy there.
  d.classify = [](const CmdRequest& r) { return registry_policy(r).value_or(classify_change(r)); };
  d.prepare = [app, core](ChangeContext& context) -> Result<PreparedChange, CmdError> {
    auto db = app.state().try_get<Db>();
    auto index = app.state().try_get<search_index::SearchIndexState>();
    // Core needs the database, and the index is required as well, so that a command is refused now
    // and not after it was prepared. The undo history is not looked at until apply.
    if (!db || !index) return unexpected(app_state_not_ready_reply());
    auto change = core(*db, context.request, context.dry_run);
    ORVANE_TRY(change);
    PreparedChange prepared;
    // Only a change that counts sounds is put under the limit; for the others sound_count has no
    // value.
    if (change->sound_count) {
      prepared.limit_applies = true;
      prepared.sound_count = *change->sound_count;
    }
    // Moved last, because sound_count is read from the change above.
    prepared.state = std::move(*change);
    return prepared;
  };
  d.apply = [app](ChangeContext& context, PreparedChange& prepared) -> ChangeOutcome {
    tree::TreeApplyStates states;
    // These shared pointers are held as locals because ApplyStates carries only raw pointers; they
    // must outlive the call to tree_change_apply.
    auto db = app.state().try_get<Db>();
    auto index = app.state().try_get<search_index::SearchIndexState>();
    auto history = app.state().try_get<domain::mutation::UndoHistory>();
    // A missing undo history is handed on as null.
    states.tree = tree::ApplyStates{db.get(), index.get(), history.get()};
    states.scratch = scratch_changes(app);
    return outcome_of(app, tree::tree_change_apply(states, prepared.state, context.dry_run));
  };
  return d;
}

// Conditions evaluated now by the program's query evaluation, as a changing
// command sees them (home: that is unset or gone is refused, not everything);
// --sort-items orders members on the live index.
tree::ConditionsResolver cli_conditions(const shell::AppHandle& app, std::shared_ptr<const PrefetchedSelection> selection) {
  // The registry keeps every state for the program's life.
  auto* index = app.state().try_get<search_index::SearchIndexState>().get();
  // The query services are fetched anew at each call, so conditions are judged by the state of the
  // program at that moment. If the index was not registered when the resolver was built, it gets
  // an empty member sorter.
  return {[app, selection](std::string_view key, const queries::SoundQuery& query) -> Result<tree::ResolvedConditions, CmdError> {
    auto services = query_environment(app, nullptr, selection).services();
    ORVANE_TRY(services);
    // Both switches must be set before the evaluation reads them: changing marks the caller as a
    // changing command, and keeping is on only for conditions that come under the key "keep".
    services->changing = true;
    services->keeping = key == "keep";
    auto evaluation = queries::evaluate_sound_query(*services, query);
    ORVANE_TRY(evaluation);
    tree::ResolvedConditions out;
    out.keys = std::move(evaluation->keys);
    out.unmatched = std::move(evaluation->unmatched);
    out.warnings = std::move(evaluation->warnings);
    // Two separate lists: this one is asked of the database after the evaluation, while left_out
    // below holds what the evaluation itself reported as unread.
    out.unread_libraries = domain::search::unreadable_libraries(*services->db);
    out.left_out = std::move(evaluation->unread_libraries);
    return out;
  }, false, index ? tree::index_member_sorter(*index) : tree::MemberSorter{}};
}

// What a smart rule reads of the program: what the window last reported (its
// search, home and search-bar fields) and the clock.
tree::SmartRulesContext smart_context(const shell::AppHandle& app, Db& db) {
  // A state that is not registered leaves its field as SmartRulesContext sets it. The context is a
  // snapshot and keeps a pointer to db, so it should be built per request and not outlive it.
  tree::SmartRulesContext c;
  const auto& state = app.state();
  c.db = &db;
  // The registry keeps every state for the program's life.
  c.index = state.try_get<search_index::SearchIndexState>().get();
  if (auto snapshot = state.try_get<domain::search::SearchSnapshotState>()) c.last_search = snapshot->get();
  if (auto home = state.try_get<domain::search::McpHomeScopeState>()) c.home = home->snapshot();
  if (auto fields = state.try_get<domain::search::McpSearchFieldsState>()) c.search_fields = fields->get();
  // The time is read once per context, so rules that use the same context share one "now".
  c.now_seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return c;
}

// Takes one of two ways: conditions given as options, or a smart collection from the values of
// --smart. Both end in a TreeChange, so the same apply step serves them.
Result<tree::TreeChange, CmdError> create_collection_core(const shell::AppHandle& app, Db& db, const CmdRequest& r,
                                                          bool dry_run) {
  // --smart given without a value counts as not given and takes the first way.
  if (!r.flags.count("smart") || r.flags.at("smart").empty()) {
    auto args = tree::read_create_collection_args(r.refs, r.flags);
    ORVANE_TRY(args);
    // Option errors come first; the conditions need the finished start-up.
    if (auto ready = query_environment(app).services(); !ready) return unexpected(ready.error());
    return tree::build_create_collection_change(db, *args, cli_conditions(app, r.selection), dry_run);
  }
  // Only the competing conditions are refused before readiness.
  if (auto refused = tree::smart_conflict_check(r.refs, r.flags)) return unexpected(std::move(*refused));
  if (auto ready = query_environment(app).services(); !ready) return unexpected(ready.error());
  return tree::create_smart_collection_cmd(db, r.refs, r.flags, smart_context(app, db), dry_run);
}

// Gathers all that planning and applying a tree plan may need. Nothing is refused here: missing
// states stay null and a missing data root leaves tmp_root as it was, for plan_prepare to check.
plans::PlanStates plan_states(const shell::AppHandle& app, std::shared_ptr<const PrefetchedSelection> selection) {
  plans::PlanStates states;
  states.evaluate = cli_conditions(app, std::move(selection));
  states.db = app.state().try_get<Db>().get();
  states.index = app.state().try_get<search_index::SearchIndexState>().get();
  states.history = app.state().try_get<domain::mutation::UndoHistory>().get();
  // The smart context takes the database by reference, so the pointer must be tested before it is
  // dereferenced.
  if (states.db && states.index) states.smart = smart_context(app, *states.db);
  if (auto root = platform::data_root_in_effect()) states.tmp_root = *root / "tmp";
  states.scratch_list = scratch_source(app);
  states.scratch_change = scratch_changes(app);
  return states;
}

// Goes from the target to the plan kind, then to the text of the flag, then to its operations;
// ORVANE_TRY leaves with the first error. After that sound plans and tree plans part, and each
// stores its own type in state, by which apply_prepared_plan later tells them apart.
Result<PreparedChange, CmdError> plan_prepare(const shell::AppHandle& app, ChangeContext& context) {
  auto kind = plans::plan_kind_for_target(context.request);
  ORVANE_TRY(kind);
  auto text = plans::check_plan_flag(context.request);
  ORVANE_TRY(text);
  // The input is read before any program state is looked at, so a mistake in the plan is reported
  // even while the app is still starting.
  auto ops = plans::read_plan_input(*kind, *text);
  ORVANE_TRY(ops);
  // Sound plans go through the query services, like the other sound updates, and so need none of
  // the checks on PlanStates below.
  if (*kind == plans::PlanKind::Sounds) {
    auto plan = plans::prepare_sound_plan(query_environment(app, &context.reply, context.request.selection).services, *ops, context.dry_run);
    ORVANE_TRY(plan);
    PreparedChange prepared;
    prepared.limit_applies = true;
    // The count and the generations are copied out before the plan is moved into state.
    prepared.sound_count = plan->sound_count;
    prepared.token_generations = plan->token_generations;
    prepared.state = std::move(*plan);
    return prepared;
  }
  const plans::PlanStates states = plan_states(app, context.request.selection);
  if (!states.db || !states.index)
    return unexpected(CmdError::make("notReady", "the search index is not ready yet")
                          .with_hint("wait until the app has finished loading, then retry"));
  // plan_sandbox_run is not started without a temporary folder, which is missing when no data root
  // is in effect.
  if (states.tmp_root.empty()) return unexpected(app_not_ready_reply());
  auto plan = plans::plan_sandbox_run(states, *kind, *ops, context.dry_run);
  ORVANE_TRY(plan);
  // No sound count and no token generations are filled in for a tree plan.
  PreparedChange prepared;
  prepared.state = std::move(*plan);
  return prepared;
}

// The type found in state decides which way to go, so the request is not needed. The pointer casts
// give null on a mismatch, and a state that is neither kind ends as an internal error.
Result<plans::AppliedPlan, CmdError> apply_prepared_plan(const shell::AppHandle& app, PreparedChange& prepared) {
  // No selection is passed: the prefetched one belongs to the request, which this step does not
  // receive.
  if (auto* tree_plan = std::any_cast<plans::TreePlan>(&prepared.state))
    return plans::apply_plan(plan_states(app, nullptr), std::move(*tree_plan));
  if (auto* sound_plan = std::any_cast<plans::SoundPlan>(&prepared.state)) {
    plans::SoundPlanStates states;
    states.db = app.state().try_get<Db>().get();
    states.index = app.state().try_get<search_index::SearchIndexState>().get();
    states.history = app.state().try_get<domain::mutation::UndoHistory>().get();
    return plans::apply_sound_plan(states, std::move(*sound_plan));
  }
  return unexpected(CmdError::make("internal", "plan: unexpected plan"));
}

ChangeOutcome plan_apply(const shell::AppHandle& app, PreparedChange& prepared) {
  auto applied = apply_prepared_plan(app, prepared);
  // Drops what is left of the plan right after the run, on failure too, rather than keeping it for
  // as long as the caller holds PreparedChange.
  prepared.state.reset();
  return outcome_of(app, std::move(applied));
}


// update tags: a plan with --plan, else sorting the top-level tags.
ChangeDescriptor tags_descriptor(const shell::AppHandle& app) {
  // Built only to lend its prepare and apply steps; the descriptor returned is the plan's, with
  // both steps replaced by ones that choose.
  ChangeDescriptor sort = tree_descriptor(app, "update", "tags", [](Db& db, const CmdRequest& r, bool dry) {
    return tree::sort_top_tags_cmd(db, r.flags, dry);
  });
  ChangeDescriptor d = plan_descriptor(app, "tags");
  d.prepare = [app, sort_prepare = sort.prepare](ChangeContext& context) {
    return context.request.flags.count("plan") ? plan_prepare(app, context) : sort_prepare(context);
  };
  d.apply = [app, sort_apply = sort.apply](ChangeContext& context, PreparedChange& prepared) {
    return context.request.flags.count("plan") ? plan_apply(app, prepared) : sort_apply(context, prepared);
  };
  return d;
}

// The flag counts only if its first value is the text "true"; given without a value or as "false",
// the request is an ordinary update.
bool autotag_requested(const CmdRequest& r) {
  auto autotag = r.flags.find("autotag-ucs");
  return autotag != r.flags.end() && !autotag->second.empty() && autotag->second.front() == "true";
}

// Only plans the tagging: the refusals and the preview happen here, and autotag_apply does the
// run. The options are checked before the states, so a wrong combination is reported even before
// start-up has finished.
Result<PreparedChange, CmdError> autotag_prepare(const shell::AppHandle& app, ChangeContext& context) {
  const CmdRequest& r = context.request;
  // An option counts as given only if it has a value. The first one found in this order is named
  // in the error.
  for (const char* other : {"parent", "top", "realtime-updates"})
    if (auto it = r.flags.find(other); it != r.flags.end() && !it->second.empty())
      return unexpected(CmdError::make("badArgs", std::string("--autotag-ucs runs on its own; it does not combine with --") + other)
                            .with_hint("run the tagging and the other change as two commands"));
  auto db = app.state().try_get<Db>();
  auto index = app.state().try_get<search_index::SearchIndexState>();
  if (!db || !index) return unexpected(app_state_not_ready_reply());
  auto plan = plans::plan_ucs_autotag(*db, r.refs, context.dry_run);
  ORVANE_TRY(plan);
  PreparedChange prepared;
  prepared.state = std::move(*plan);
  return prepared;
}

// The tagging waits until it ends; a client that goes away (Ctrl+C) stops it
// at the next file, and what was tagged stays.
ChangeOutcome autotag_apply(const shell::AppHandle& app, ChangeContext& context, PreparedChange& prepared) {
  // Any other type in state gives null here and ends as an error outcome.
  auto* found = std::any_cast<plans::UcsAutotagPlan>(&prepared.state);
  if (!found) return ChangeOutcome::failed(CmdError::make("internal", "update libraries: unexpected plan"));
  // The plan is moved into a local and the state emptied, so that it is not held twice during a
  // run that may be long.
  plans::UcsAutotagPlan plan = std::move(*found);
  prepared.state.reset();
  ChangeOutcome o;
  // The dry run answers from the plan alone. It ends before the undo history and the scan
  // coordinator are asked for, so it works without them.
  if (context.dry_run) {
    o.kind = ChangeOutcome::Kind::Done;
    o.result = std::move(plan.result);
    o.summary = plans::autotag_plan_log_line(plan);
    return o;
  }
  auto db = app.state().try_get<Db>();
  auto index = app.state().try_get<search_index::SearchIndexState>();
  if (!db || !index) return ChangeOutcome::failed(app_state_not_ready_reply());
  auto history = app.state().try_get<domain::mutation::UndoHistory>();
  if (!history) return ChangeOutcome::failed(undo_not_ready_reply());
  // Only its presence is tested here; the run below is not given it.
  auto coordinator = app.state().try_get<infra::scan::ScanCoordinator>();
  if (!coordinator) return ChangeOutcome::failed(app_not_ready_reply());
  FrameSink& sink = context.reply.sink();
  std::vector<std::uint32_t> ids;
  for (const auto& l : plan.libraries) ids.push_back(l.id);
  // Past what one undo step records the tags are attached all the same,
  // without an undo step (the previous one is given up).
  const auto mode = plan.attached > plans::kAutotagUndoLimit ? domain::mutation::UcsJournalMode::NoJournal
                                                             : domain::mutation::UcsJournalMode::AlwaysRecord;
  // A plan of exactly kAutotagUndoLimit attachments is still recorded; one more is not. The
  // callback may hold the sink by reference because this call returns only when the run has ended.
  auto outside = domain::change_events::run_outside_ucs_autotag(app, *db, *index, *history, ids, mode,
                                                                [&sink] { return sink.disconnected(); });
  // This error means that the run as a whole gave no outcome. Libraries that failed one by one are
  // listed in the outcome and lead on to the reply.
  if (!outside) return ChangeOutcome::failed(tree::mut_error_to_cmd_error(outside.error()));
  const domain::mutation::UcsAutotagOutcome* ran = &outside->outcome;
  const bool rebuild_failed = outside->rebuild_failed;
  auto reply = plans::autotag_run_reply(plan, *ran, rebuild_failed);
  // A reply with an error makes the run partial, and is not a failure, because its result is still
  // given. The error is tested here before it is moved below.
  o.kind = reply.error ? ChangeOutcome::Kind::Partial : ChangeOutcome::Kind::Done;
  o.result = std::move(reply.result);
  o.error = std::move(reply.error);
  o.summary = "libraries=" + std::to_string(plan.libraries.size()) + " created_tags=" + std::to_string(ran->created_tags) +
              " attached=" + std::to_string(ran->new_attachments) + " failed=" + std::to_string(ran->failed_libraries.size()) +
              " cancelled=" + (ran->cancelled ? "true" : "false");
  o.nothing_changed = !ran->undo_available && ran->created_tags == 0;
  return o;
}

// update libraries: a plan with --plan, the UCS auto-tagging with
// --autotag-ucs, else moving libraries and switching their realtime updates.
ChangeDescriptor libraries_descriptor(const shell::AppHandle& app) {
  // Supplies the steps for moving libraries and switching updates; as with the tags, the returned
  // descriptor itself comes from plan_descriptor.
  ChangeDescriptor change = tree_descriptor(app, "update", "libraries", [](Db& db, const CmdRequest& r, bool dry) {
    return tree::update_libraries_cmd(db, r.refs, r.flags, dry);
  });
  ChangeDescriptor d = plan_descriptor(app, "libraries");
  // --plan is tested before --autotag-ucs, and in the same order in apply. If the orders differed,
  // a request with both flags would prepare one type and apply another.
  d.prepare = [app, change_prepare = change.prepare](ChangeContext& context) {
    if (context.request.flags.count("plan")) return plan_prepare(app, context);
    return autotag_requested(context.request) ? autotag_prepare(app, context) : change_prepare(context);
  };
  d.apply = [app, change_apply = change.apply](ChangeContext& context, PreparedChange& prepared) {
    if (context.request.flags.count("plan")) return plan_apply(app, prepared);
    return autotag_requested(context.request) ? autotag_apply(app, context, prepared) : change_apply(context, prepared);
  };
  return d;
}

}  // namespace

// The target only registers the command; plan_prepare derives the plan kind from the request. The
// dry-run flag is likewise used while preparing, so the apply step ignores its context.
ChangeDescriptor plan_descriptor(const shell::AppHandle& app, std::string_view target) {
  ChangeDescriptor d;
  d.verb = "update";
  d.target = target;
  d.classify = [](const CmdRequest& r) { return registry_policy(r).value_or(classify_change(r)); };
  d.prepare = [app](ChangeContext& context) { return plan_prepare(app, context); };
  d.apply = [app](ChangeContext&, PreparedChange& prepared) { return plan_apply(app, prepared); };
  return d;
}

// Packs the tree policy into one integer: the flags in the low bits, the undo effect from bit 16
// up. An undo effect with the value 2 adds 2 << 16 = 131072. New flags must stay below bit 16, or
// they would mix with it.
ChangePolicy runner_policy_bits(const tree::ChangePolicy& p) {
  ChangePolicy bits = 0;
  if (p.needs_yes) bits |= kNeedsYes;
  if (p.marks_change) bits |= kJournalled;
  return bits | (static_cast<ChangePolicy>(p.undo_effect) << 16);
}

// Joins two commands under update library: confirm_removals comes ready-made from the caller, and
// the tree verb is built here. The steps of both are copied into the closures, so neither
// descriptor needs to live on.
ChangeDescriptor update_library_descriptor(const shell::AppHandle& app, ChangeDescriptor confirm_removals) {
  ChangeDescriptor tree_verb = tree_descriptor(app, "update", "library", [](Db& db, const CmdRequest& r, bool dry) {
    return tree::update_library_cmd(db, r.refs, r.flags, dry);
  });
  ChangeDescriptor d;
  d.verb = "update";
  d.target = "library";
  // The presence of the flag decides, whatever its value. Both steps use this one test, so they
  // cannot disagree on the form.
  auto confirming = [](const ChangeContext& context) { return context.request.flags.count("confirm-removals") > 0; };
  d.prepare = [confirming, confirm = confirm_removals.prepare, tree = tree_verb.prepare](ChangeContext& context) {
    return confirming(context) ? confirm(context) : tree(context);
  };
  d.apply = [confirming, confirm = confirm_removals.apply, tree = tree_verb.apply](ChangeContext& context, PreparedChange& prepared) {
    return confirming(context) ? confirm(context, prepared) : tree(context, prepared);
  };
  return d;
}

// No value means that the registry has no row for this verb and target, or a row without a policy;
// the classify functions here then fall back to classify_change.
std::optional<ChangePolicy> registry_policy(const CmdRequest& request) {
  const auto* row = tree::find_changing_command(request.verb, request.target ? std::optional<std::string_view>(*request.target)
                                                                             : std::nullopt);
  if (!row || !row->policy) return std::nullopt;
  // The policy is worked out from the whole request, so the options can change it for the same
  // verb and target.
  return runner_policy_bits(row->policy(request));
}

// Lists the descriptors for the runner. The lambdas that need the app capture a copy of the
// handle, because they are called long after the reference passed in here has ended.
std::vector<ChangeDescriptor> tree_verb_descriptors(const shell::AppHandle& app) {
  using tree::DeleteTarget;
  std::vector<ChangeDescriptor> out;
  out.push_back(tree_descriptor(app, "create", "folder", [](Db& db, const CmdRequest& r, bool dry) {
    return tree::create_folder_cmd(db, r.flags, dry);
  }));
  out.push_back(tree_descriptor(app, "update", "folder", [](Db& db, const CmdRequest& r, bool dry) {
    return tree::update_folder_cmd(db, r.refs, r.flags, dry);
  }));
  out.push_back(tree_descriptor(app, "create", "tag", [](Db& db, const CmdRequest& r, bool dry) {
    return tree::create_tag_cmd(db, r.flags, dry);
  }));
  out.push_back(tree_descriptor(app, "update", "tag", [](Db& db, const CmdRequest& r, bool dry) {
    return tree::update_tag_cmd(db, r.refs, r.flags, dry);
  }));
  // Two layers: with_scratch_file_add takes the requests that add a file to scratch:, and the
  // others reach this core, which treats scratch: apart from stored collections.
  out.push_back(with_scratch_file_add(app, tree_descriptor(app, "update", "collection", [app](Db& db, const CmdRequest& r, bool dry) {
    // Built anew for each request, since it holds what the window last reported. It is passed on
    // by pointer and lives until the core returns.
    const tree::SmartRulesContext smart = smart_context(app, db);
    if (tree::names_scratch(r.refs)) {
      // Once scratch: is named it must stand alone. The result type is written out because the
      // lambda's return type is deduced, and each return must give the same type.
      if (r.refs.size() != 1)
        return Result<tree::TreeChange, CmdError>(unexpected(
            CmdError::make("badArgs", "update collection takes exactly one collection").with_hint("e.g. update collection scratch: --sort-items duration")));
      return tree::update_scratch_cmd(db, r.flags, scratch_source(app), cli_conditions(app, r.selection), dry);
    }
    return tree::update_collection_cmd(db, r.refs, r.flags, cli_conditions(app, r.selection), dry, &smart);
  })));
  out.push_back(tree_descriptor(app, "create", "collection", [app](Db& db, const CmdRequest& r, bool dry) {
    return create_collection_core(app, db, r, dry);
  }));
  out.push_back(tags_descriptor(app));
  // These two targets have plan_descriptor alone: a request without --plan also goes to
  // plan_prepare, where check_plan_flag deals with it.
  for (std::string_view target : {"collections", "library-sets"}) out.push_back(plan_descriptor(app, target));
  out.push_back(libraries_descriptor(app));
  out.push_back(tree_descriptor(app, "create", "library-set", [](Db& db, const CmdRequest& r, bool dry) {
    return tree::create_library_set_cmd(db, r.flags, dry);
  }));
  out.push_back(tree_descriptor(app, "update", "library-set", [](Db& db, const CmdRequest& r, bool dry) {
    return tree::update_library_set_cmd(db, r.refs, r.flags, dry);
  }));
  out.push_back(tree_descriptor(app, "delete", "library-set", [](Db& db, const CmdRequest& r, bool dry) {
    return tree::delete_library_set_cmd(db, r.refs, dry);
  }));
  const std::pair<std::string_view, DeleteTarget> deletions[] = {
      {"folder", DeleteTarget::Folder}, {"tag", DeleteTarget::Tag}, {"collection", DeleteTarget::Collection}};
  // The kind is copied into the lambda by an init-capture, because the array and the loop variable
  // are gone when the descriptor is used.
  for (const auto& [target, kind] : deletions)
    out.push_back(tree_descriptor(app, "delete", target, [kind = kind](Db& db, const CmdRequest& r, bool dry) {
      return tree::delete_nodes_cmd(db, kind, r.refs, dry);
    }));
  return out;
}

}  // namespace orvane::cli
