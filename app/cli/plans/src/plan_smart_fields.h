#pragma once
// The smart-rule fields of collection plan ops ("smart", "q_fields") as the
// options of the single command the op stands for.
#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli_plans/plan_input.h"
#include "cli_tree/tree_rules.h"

namespace orvane::cli::plans {

// "smart": the rules as the JSON --select takes, or "search-query:" (flag
// `smart`); "q_fields": an array of texts (one `q-fields` each). Without
// "smart" nothing is put, or `needs "smart"` when it is `required`.
Result<void, CmdError> put_smart_fields(const PlanOp& op, tree::OptionMap& flags, bool required);

}  // namespace orvane::cli::plans
