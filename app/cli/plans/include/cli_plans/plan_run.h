#pragma once
// Running a tree plan: every reference read once against the real tree,
// then each op, at its turn, becomes the single command it stands for, whose
// core checks it on the working copy and whose steps are tried there. What
// the trial planned is applied to the real databases as one undo step,
// without calling the cores again.
#include <filesystem>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli_plans/plan_input.h"
#include "cli_tree/collection_members.h"
#include "cli_tree/smart_rules.h"
#include "cli_tree/scratch_changes.h"
#include "cli_tree/tree_change.h"

namespace orvane::cli::plans {

struct PlanStates {
  infra::database::Db* db = nullptr;
  search_index::SearchIndexState* index = nullptr;
  domain::mutation::UndoHistory* history = nullptr;
  std::filesystem::path tmp_root{};  // where working copies are made
  // Evaluates the ops' conditions against the real catalogue, once, when
  // the plan starts (collection plans).
  tree::ConditionsResolver evaluate{};
  // What smart rules read of the program (the window's last search, home and
  // search-bar fields); none: smart ops are refused as not ready.
  std::optional<tree::SmartRulesContext> smart{};
  // The Scratch tab: its list, and its reorder or removal (outside the undo
  // journal). Empty when the Scratch tab is not available.
  tree::ScratchListSource scratch_list{};
  std::function<Result<void, std::string>(tree::TreeChange::Kind, const std::vector<std::uint32_t>&)> scratch_change{};
};

// The plan's one change of the Scratch tab, made outside the undo step: a
// reorder first (put back when the tree change fails), a removal last (the
// tree change is undone when it fails).
struct ScratchStep {
  enum class Kind { None, Reorder, Remove };
  Kind kind = Kind::None;
  std::vector<std::uint32_t> before;  // a reorder's order when the trial reached it
  std::vector<std::uint32_t> ids;     // the order asked for, or the items to remove
};

// One op as the trial left it.
struct PlannedOp {
  std::uint32_t number = 0;
  std::string name;
  std::vector<tree::TreeChange> steps;
};

struct TreePlan {
  PlanKind kind = PlanKind::Tags;
  bool dry_run = false;
  std::vector<PlannedOp> ops;
  ScratchStep scratch;
  SortedJson reply;  // the report as a dry run shows it
};

// Reads, resolves and tries the plan; the working copy is gone when it answers.
Result<TreePlan, CmdError> plan_sandbox_run(const PlanStates& states, PlanKind kind, const std::vector<PlanOp>& ops,
                                            bool dry_run);

struct AppliedPlan {
  SortedJson reply;
  std::string summary;
  bool changed = false;
  domain::mutation::MutationBroadcastPlan effects;
  // Made, but an add met the cap when it ran, or an op could not read a library.
  std::optional<CmdError> partial;
};

// The dry run's report as it is; else every op's steps as one journalled
// change, the created nodes' ids put into their ops' entries.
Result<AppliedPlan, CmdError> apply_plan(const PlanStates& states, TreePlan plan);

}  // namespace orvane::cli::plans
