// Applying an evaluated sound plan and its report.
#include <set>

#include "base/logging.h"
#include "cli/ready_errors.h"
#include "cli_plans/plan_failure.h"
#include "cli_plans/sound_plan.h"
#include "cli_tree/left_out_libraries.h"
#include "cli_tree/tree_change.h"
#include "cli_tree/tree_rules.h"
#include "cli_verbs/sound_update_run.h"

namespace orvane::cli::plans {
namespace {

namespace mut = domain::mutation;
namespace v = cli_verbs;

// Carries out an evaluated sound plan and describes the outcome as JSON. A dry run feeds the
// predicted records to build_sound_plan_report and a real run the recorded ones, so both replies
// have the same form. Records are matched to ops by position, and collection sizes are replayed
// from the plan's starting sizes, so both lists must stay in plan order. Libraries that could not
// be reached are returned as a partial error beside the report, not instead of it.
constexpr std::string_view kLog = "orvane::cli";

// A missing key or a value of another type counts as 0, so an entry without some count adds
// nothing to the totals.
std::uint64_t count_of(const SortedJson& object, const char* key) {
  if (!object.is_object() || !object.contains(key)) return 0;
  const SortedJson& value = object[key];
  return value.is_number_unsigned() ? value.get<std::uint64_t>() : 0;
}

// Unsigned subtraction that stops at zero: less(3, 5) is 0, where a plain 3 - 5 would wrap to a
// huge number.
std::uint64_t less(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

struct Counts {
  std::uint64_t matched = 0, changed = 0, unchanged = 0, auto_detached = 0;
};

// The common result fields of a changing command with these counts.
SortedJson result_json(const Counts& counts, bool dry_run) {
  SortedJson out = tree::tree_result_json(counts.matched, counts.changed, {}, dry_run);
  out["unchanged"] = counts.unchanged;
  out["auto_detached"] = counts.auto_detached;
  return out;
}

// A missing record, or one of another type than the step's kind calls for, gives zero changes;
// std::get_if returns null for both the rating and the tag case.
SortedJson sound_op_result(const SoundPlanOp& op, const mut::OpRecord* record, bool dry_run) {
  Counts counts;
  counts.matched = op.matched;
  SortedJson extra;
  if (op.step.kind == v::SoundOpKind::Rating) {
    const auto* r = record ? std::get_if<mut::Ratings>(record) : nullptr;
    counts.changed = r ? r->changes.size() : 0;
    extra = SortedJson{{"rating", {{"set", counts.changed}}}};
  } else {
    const auto* t = record ? std::get_if<mut::TagChanges>(record) : nullptr;
    // Counts sounds, not tag changes. Two tags added to one sound and one to another make 3
    // attached but 2 changed; with 5 matched, 3 are unchanged.
    std::set<std::pair<std::int64_t, std::int64_t>> sounds;
    std::uint64_t attached = 0, detached = 0;
    if (t)
      for (const auto& c : t->changes) {
        sounds.emplace(c.library_id, c.file_id);
        (c.attached ? attached : detached) += 1;
      }
    counts.changed = sounds.size();
    const bool apply = op.step.kind == v::SoundOpKind::AddTags;
    // Tags that go away during an add were not asked for, so they are reported as auto_detached
    // and "detached" stays 0. In a removal the same count is "detached".
    counts.auto_detached = apply ? detached : 0;
    extra = SortedJson{{"tags", {{"attached", attached}, {"detached", apply ? 0 : detached}, {"auto_detached", counts.auto_detached}}}};
  }
  counts.unchanged = less(counts.matched, counts.changed);
  SortedJson out = result_json(counts, dry_run);
  tree::merge_result_fields(out, extra);
  return out;
}

SortedJson members_op_result(const SoundPlanOp& op, const mut::OpRecord* record, std::map<std::uint32_t, std::uint64_t>& items,
                             bool dry_run) {
  const bool add = op.step.kind == v::SoundOpKind::CollectionAdd;
  std::uint64_t moved = 0;
  if (add) {
    if (const auto* r = record ? std::get_if<mut::CollectionAdd>(record) : nullptr) moved = r->items.size();
  } else if (const auto* r = record ? std::get_if<mut::CollectionRemove>(record) : nullptr) {
    moved = r->items.size();
  }
  // The running size, shared by all ops on this collection: from 40, an add of 5 reports 45 and a
  // following removal of 3 reports 42.
  std::uint64_t& count = items[op.step.collection_id];
  count = add ? count + moved : less(count, moved);
  // Matched and changed count the collection itself here, so changed is at most 1; the number of
  // sounds is in "sounds_matched".
  SortedJson out = tree::tree_result_json(1, moved > 0 ? 1 : 0, {}, dry_run);
  SortedJson extra{{"id", op.step.collection_id}, {"name", op.collection_name}, {"items", count}, {"sounds_matched", op.matched}};
  if (add) {
    extra["added"] = moved;
    extra["limit_exceeded"] = false;  // an add that would not fit refuses the plan
  } else {
    extra["removed"] = moved;
  }
  tree::merge_result_fields(out, extra);
  return out;
}

// Made everywhere but in the libraries some op could not reach: exit 5.
std::optional<CmdError> unreached_of(const SoundPlan& plan) {
  auto left_out = libraries_left_out(plan);
  if (left_out.empty()) return std::nullopt;
  return tree::libraries_left_out_error(left_out, plan.dry_run);
}

// The run's failure as the reply, against the op it stopped at (one step per op).
CmdError failure_reply(infra::database::Db& db, const SoundPlan& plan, const v::SoundStepsFailure& failure) {
  // Labels follow the plan's order, so the failed step's position also finds its op. A failure
  // without a step is reported against no op.
  std::vector<PlanStepLabel> labels;
  for (const auto& op : plan.ops) labels.push_back({op.index, op.name});
  std::optional<PlanFailedStep> failed;
  if (failure.step) failed = PlanFailedStep{*failure.step, failure.reason, failure.failed_libraries, failure.not_rolled_back};
  return add_plan_failure_details(db, tree::mut_error_to_cmd_error(failure.error), failed, labels);
}

}  // namespace

SortedJson build_sound_plan_report(const SoundPlan& plan, const std::vector<mut::OpRecord>& records) {
  // A copy, because each op's entry moves the sizes on while the plan stays as it was.
  std::map<std::uint32_t, std::uint64_t> items = plan.item_counts;
  Counts totals;
  SortedJson entries = SortedJson::array();
  for (std::size_t i = 0; i < plan.ops.size(); ++i) {
    const SoundPlanOp& op = plan.ops[i];
    // An op beyond the end of the records still gets an entry, with no changes in it.
    const mut::OpRecord* record = i < records.size() ? &records[i] : nullptr;
    const bool members = op.step.kind == v::SoundOpKind::CollectionAdd || op.step.kind == v::SoundOpKind::CollectionRemove;
    SortedJson entry = members ? members_op_result(op, record, items, plan.dry_run) : sound_op_result(op, record, plan.dry_run);
    if (!op.warnings.empty()) entry["warnings"] = op.warnings;
    if (!op.left_out.empty()) entry["failed_libraries"] = tree::left_out_library_entries(op.left_out);
    // Undo and dry run concern the plan as a whole, so the single entries do not carry them.
    entry.erase("undo_available");
    entry.erase("dry_run");
    entry["index"] = op.index;
    entry["op"] = op.name;
    // Totals add up the entries, so a sound matched by two ops counts twice, and a collection op
    // adds its collection, not its sounds.
    totals.matched += count_of(entry, "matched");
    totals.changed += count_of(entry, "changed");
    totals.unchanged += count_of(entry, "unchanged");
    totals.auto_detached += count_of(entry, "auto_detached");
    entries.push_back(std::move(entry));
  }
  SortedJson out = result_json(totals, plan.dry_run);
  out["ops"] = std::move(entries);
  if (auto left_out = libraries_left_out(plan); !left_out.empty()) out["failed_libraries"] = tree::left_out_library_entries(left_out);
  return out;
}

// Takes its numbers from the finished report, so log and reply agree. Two ops might give
// "plan=sounds ops=2 matched=10 changed=4"; a value that is no report gives zeros.
std::string sound_plan_log_line(const SortedJson& report) {
  const std::size_t ops = report.is_object() && report.contains("ops") && report["ops"].is_array() ? report["ops"].size() : 0;
  return "plan=sounds ops=" + std::to_string(ops) + " matched=" + std::to_string(count_of(report, "matched")) +
         " changed=" + std::to_string(count_of(report, "changed"));
}

Result<AppliedPlan, CmdError> apply_sound_plan(const SoundPlanStates& states, SoundPlan plan) {
  // Answered from the predictions before the states are checked, so a dry run needs none of them
  // here. `changed` and `effects` are left as AppliedPlan sets them.
  if (plan.dry_run) {
    std::vector<mut::OpRecord> predicted;
    for (const auto& op : plan.ops) predicted.push_back(op.predicted);
    SortedJson report = build_sound_plan_report(plan, predicted);
    // Has to be built before the report is moved into the reply.
    std::string line = sound_plan_log_line(report);
    AppliedPlan out;
    out.reply = std::move(report);
    out.summary = std::move(line);
    out.partial = unreached_of(plan);
    return out;
  }
  if (!states.db || !states.index || !states.history) return unexpected(app_not_ready_reply());
  std::vector<v::SoundStep> steps;
  // One step per op in plan order; failure_reply and the report both rely on this.
  for (const auto& op : plan.ops) steps.push_back(op.step);
  v::SoundUpdateContext context{*states.db, *states.index, *states.history, states.steps};
  // With AllOrNothing a step that fails fails the plan, so the error path builds no report of
  // partly made changes.
  auto applied = v::apply_sound_steps(context, steps, v::StepPolicy::AllOrNothing);
  if (!applied) {
    logging::warn(kLog, "CLI: 音の計画を適用できません (全体を戻した) error={} reason={}", applied.error().error.debug(),
                  applied.error().reason);
    return unexpected(failure_reply(*states.db, plan, applied.error()));
  }
  std::vector<mut::OpRecord> records;
  for (const auto& op : applied->ops) records.push_back(op.record);
  SortedJson report = build_sound_plan_report(plan, records);
  std::string line = sound_plan_log_line(report) + " recorded_ops=" + std::to_string(records.size());
  AppliedPlan out;
  out.reply = std::move(report);
  out.summary = std::move(line);
  // Whether an undo entry was made decides if anything changed. Without one the effects are not
  // passed on.
  out.changed = applied->undo_made;
  if (applied->undo_made) out.effects = applied->effects;
  // Set on success too: the changes stand, and the caller gets the report together with the error
  // about unreached libraries.
  out.partial = unreached_of(plan);
  return out;
}

}  // namespace orvane::cli::plans
