// The tree verbs on the changing-command path.
#include "cli/tree_commands.h"

#include "cli_tree/change_registry.h"
#include "cli_tree/tree_verbs.h"
#include "database/db.h"
#include "domain_change_events/data_changed.h"
#include "domain_mutation/undo_history.h"
#include "search_index/state.h"

namespace orvane::cli {
namespace {

using infra::database::Db;
using Core = std::function<Result<tree::TreeChange, CmdError>(Db&, const CmdRequest&, bool dry_run)>;

void announce(const shell::AppHandle& app, const domain::mutation::MutationBroadcastPlan& effects) {
  using domain::change_events::DataDomain;
  std::vector<DataDomain> domains;
  if (effects.libraries || effects.watch) domains.push_back(DataDomain::Libraries);
  if (effects.tags) domains.push_back(DataDomain::Tags);
  if (effects.collections) domains.push_back(DataDomain::Collections);
  if (!domains.empty()) domain::change_events::broadcast_data_changed(app, domains);
}

ChangeDescriptor tree_descriptor(const shell::AppHandle& app, std::string_view verb, std::string_view target, Core core) {
  ChangeDescriptor d;
  d.verb = verb;
  d.target = target;
  d.classify = [](const CmdRequest& r) { return registry_policy(r).value_or(kJournalled); };
  d.prepare = [app, core](ChangeContext& context) -> Result<PreparedChange, CmdError> {
    auto db = app.state().try_get<Db>();
    auto index = app.state().try_get<search_index::SearchIndexState>();
    if (!db || !index) return unexpected(CmdError::make("notReady", "the app is not ready yet"));
    auto change = core(*db, context.request, context.dry_run);
    if (!change) return unexpected(change.error());
    PreparedChange prepared;
    prepared.state = std::move(*change);
    return prepared;
  };
  d.apply = [app](ChangeContext& context, PreparedChange& prepared) -> ChangeOutcome {
    tree::TreeApplyStates states;
    auto db = app.state().try_get<Db>();
    auto index = app.state().try_get<search_index::SearchIndexState>();
    auto history = app.state().try_get<domain::mutation::UndoHistory>();
    states.tree = tree::ApplyStates{db.get(), index.get(), history.get()};
    auto applied = tree::tree_change_apply(states, prepared.state, context.dry_run);
    if (!applied) return ChangeOutcome::failed(applied.error());
    ChangeOutcome o;
    o.kind = ChangeOutcome::Kind::Done;
    o.result = std::move(applied->reply);
    o.summary = std::move(applied->summary);
    o.nothing_changed = !applied->changed;
    if (applied->changed) o.effects = [app, effects = applied->effects] { announce(app, effects); };
    return o;
  };
  return d;
}

}  // namespace

ChangePolicy runner_policy_bits(const tree::ChangePolicy& p) {
  ChangePolicy bits = 0;
  if (p.needs_yes) bits |= kNeedsYes;
  if (p.marks_change) bits |= kJournalled;
  return bits | (static_cast<ChangePolicy>(p.undo_effect) << 16);
}

std::optional<ChangePolicy> registry_policy(const CmdRequest& request) {
  const auto* row = tree::find_changing_command(request.verb, request.target ? std::optional<std::string_view>(*request.target)
                                                                             : std::nullopt);
  if (!row || !row->policy) return std::nullopt;
  return runner_policy_bits(row->policy(request));
}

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
  out.push_back(tree_descriptor(app, "update", "tags", [](Db& db, const CmdRequest& r, bool dry) -> Result<tree::TreeChange, CmdError> {
    if (r.flags.count("plan")) return unexpected(CmdError::make("internal", "update tags does not take --plan in this version"));
    return tree::sort_top_tags_cmd(db, r.flags, dry);
  }));
  const std::pair<std::string_view, DeleteTarget> deletions[] = {
      {"folder", DeleteTarget::Folder}, {"tag", DeleteTarget::Tag}, {"collection", DeleteTarget::Collection}};
  for (const auto& [target, kind] : deletions)
    out.push_back(tree_descriptor(app, "delete", target, [kind = kind](Db& db, const CmdRequest& r, bool dry) {
      return tree::delete_nodes_cmd(db, kind, r.refs, dry);
    }));
  return out;
}

}  // namespace orvane::cli
