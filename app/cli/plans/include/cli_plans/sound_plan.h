#pragma once
// update sounds --plan: ratings, tags and collection members of many sounds
// through several ops, as one undo step, all or nothing. Every op's "select"
// is evaluated once when the plan starts, so a later op's selection never
// sees what an earlier one changed; the evaluation also predicts what each op
// records, over the tags, ratings and members the ops before it leave, which
// a dry run reports. The run goes through the journalled sound update
// of update sounds, with every step taken back when one fails.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli_plans/plan_input.h"
#include "cli_plans/plan_run.h"
#include "cli_verbs/sound_update_apply.h"
#include "cli_verbs/sound_update_targets.h"

namespace orvane::cli::plans {

struct SoundPlanOp {
  std::uint32_t index = 0;  // from 1
  std::string name;         // "rating_set", ...
  std::vector<std::string> warnings;
  std::uint64_t matched = 0;     // sounds the op's select matched
  cli_verbs::SoundStep step;     // what the run does
  domain::mutation::OpRecord predicted;
  std::string collection_name;  // collection ops
  // Libraries the op's set covers but could not read (for a removal, those
  // whose sounds the collection holds): left as they are, and failed.
  std::vector<domain::search::UnreadLibrary> left_out = {};
};

struct SoundPlan {
  std::vector<SoundPlanOp> ops;
  // Members of each collection the plan names, when it started.
  std::map<std::uint32_t, std::uint64_t> item_counts;
  bool dry_run = false;
  std::vector<std::uint64_t> token_generations;  // of the result tokens the selects name
  std::uint64_t sound_count = 0;                 // sounds the ops match, summed
};

// Evaluates every op against the catalogue and the loaded index as they are
// now. Refusals name their op ("op {n} ({name}): ..."): a target that is no
// regular collection or is locked, scratch sounds, an add past the 20000
// members a collection holds. Writes nothing.
Result<SoundPlan, CmdError> prepare_sound_plan(const cli_verbs::ServicesSource& services, const std::vector<PlanOp>& ops,
                                               bool dry_run);

// Every library some op of the plan could not reach, once, in the order met.
std::vector<domain::search::UnreadLibrary> libraries_left_out(const SoundPlan& plan);

struct SoundPlanStates {
  infra::database::Db* db = nullptr;
  search_index::SearchIndexState* index = nullptr;
  domain::mutation::UndoHistory* history = nullptr;
  cli_verbs::SoundUpdateSteps steps = cli_verbs::real_sound_update_steps();
};

// A dry run reports the predicted records and writes nothing; else every
// op's step as one journalled change. A failing op rolls every op back and
// is named in the error's details ("op", "op_name", "reason",
// "failed_libraries", "not_rolled_back_ops").
Result<AppliedPlan, CmdError> apply_sound_plan(const SoundPlanStates& states, SoundPlan plan);

// The result object from one record per op (the recorded ones, or the
// predicted ones of a dry run); an op past the end of `records` counts an
// empty record.
SortedJson build_sound_plan_report(const SoundPlan& plan, const std::vector<domain::mutation::OpRecord>& records);
// "plan=sounds ops={} matched={} changed={}"
std::string sound_plan_log_line(const SortedJson& report);

}  // namespace orvane::cli::plans
