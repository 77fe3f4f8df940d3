// The failure of a plan's run, told against its op.
#include "cli_plans/plan_failure.h"

#include "cli_verbs/sound_update_run.h"

namespace orvane::cli::plans {

// Tells the failure of a plan's run against the op behind it. The first function copies the failed
// tree step into a PlanFailedStep, with ids but no names for the libraries; the second looks the
// step up in labels, which must hold one entry per step in run order, and writes that op into the
// error. Without a failed step, or with one past the end of labels, the error comes back
// unchanged.
PlanFailedStep plan_failed_step(const tree::FailedTreeStep& failed) {
  PlanFailedStep out{failed.step, failed.reason, {}, failed.not_rolled_back};
  for (auto id : failed.failed_libraries) out.failed_libraries.push_back({id, {}});
  return out;
}

CmdError add_plan_failure_details(infra::database::Db& db, CmdError error, const std::optional<PlanFailedStep>& failed,
                                  const std::vector<PlanStepLabel>& labels) {
  if (!failed || failed->step >= labels.size()) return error;
  const PlanStepLabel& at = labels[failed->step];
  SortedJson details = error.details && error.details->is_object() ? *error.details : SortedJson::object();
  details["op"] = at.op;
  details["op_name"] = at.name;
  details["reason"] = failed->reason;
  if (!failed->failed_libraries.empty()) {
    const cli_verbs::LibraryNames names = cli_verbs::library_names(db);
    SortedJson entries = SortedJson::array();
    for (const auto& f : failed->failed_libraries) entries.push_back(cli_verbs::failed_library_entry(f, names));
    details["failed_libraries"] = std::move(entries);
  }
  if (!failed->not_rolled_back.empty()) {
    SortedJson stayed = SortedJson::array();
    // Several steps can belong to one op, so an op equal to the last one listed is skipped: steps
    // 3 and 4, both of op 2, give [2].
    for (auto step : failed->not_rolled_back)
      if (step < labels.size() && (stayed.empty() || stayed.back() != labels[step].op)) stayed.push_back(labels[step].op);
    details["not_rolled_back_ops"] = std::move(stayed);
  }
  error.details = std::move(details);
  error.message = "op " + std::to_string(at.op) + " (" + at.name + "): " + error.message;
  return error;
}

}  // namespace orvane::cli::plans
