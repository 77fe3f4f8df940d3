/*
 * Runs a batch of steps in order and keeps one record per finished step, so that `applied[i]`
 * belongs to `steps[i]`. When a step fails or a stop is asked for, the finished steps are
 * compensated last first from those records. The caller gets either all the records or one failure
 * naming the step reached and those that could not be taken back.
 */
#include "domain_mutation/batch_run.h"

#include <algorithm>

#include "base/logging.h"
#include "database/held_database.h"
#include "domain_mutation/exit_stop.h"
#include "domain_mutation/mut_error.h"

namespace orvane::domain::mutation {

namespace {
constexpr std::string_view kLog = "orvane::domain::mutation::batch_run";
}  // namespace

namespace {

// Takes back the steps before `out.step`, last first.
BatchFailure compensated(const std::vector<std::unique_ptr<BatchStep>>& steps, const std::vector<OpRecord>& applied,
                         BatchFailure out) {
  // The step at `out.step` is not compensated here: after a failure at step 3 this takes back 2,
  // 1, 0, and goes on even when one of them fails.
  for (std::size_t j = out.step; j-- > 0;) {
    auto undone = steps[j]->compensate(applied[j]);
    if (!undone) {
      out.unrecovered_steps.push_back(j);
      logging::record(logging::Level::Error, kLog, "batch: 補償 (ロールバック) に失敗",
                      {{"step", std::to_string(j)}, {"error", undone.error()}});
    }
  }
  // A partly failed step was listed before the earlier ones, so {3, 1} becomes {1, 3}.
  std::sort(out.unrecovered_steps.begin(), out.unrecovered_steps.end());
  out.partial = !out.unrecovered_steps.empty();
  return out;
}

}  // namespace

Result<std::vector<OpRecord>, BatchFailure> run_batch_steps(const std::vector<std::unique_ptr<BatchStep>>& steps,
                                                            const std::function<bool()>& stop_requested) {
  std::vector<OpRecord> applied;
  applied.reserve(steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // Asked only between steps; a stop that comes during the last step leaves the batch finished.
    if ((stop_requested && stop_requested()) || changes_stopped_for_exit()) {
      logging::record(logging::Level::Info, kLog, "batch: 停止の求めにより適用済みを逆順に補償する",
                      {{"step", std::to_string(i)}});
      BatchFailure out;
      out.stopped = true;
      out.step = i;
      out.message = "stopped before step " + std::to_string(i);
      return unexpected(compensated(steps, applied, std::move(out)));
    }
    infra::database::HeldFilesMet met;  // what the step met, said or not in its failure
    auto record = steps[i]->apply();
    if (record) {
      applied.push_back(std::move(*record));
      continue;
    }
    StepFailure& failure = record.error();
    logging::record(logging::Level::Warn, kLog, "batch: ステップが失敗、適用済みを逆順に補償する",
                    {{"step", std::to_string(i)},
                     {"error", failure.message},
                     {"partial", failure.partial ? "true" : "false"}});
    BatchFailure out;
    out.step = i;
    out.message = std::move(failure.message);
    out.reason = std::move(failure.reason);
    // Another program holding a database is a cause the caller can wait out:
    // it is named, not left to the log.
    if (out.reason.empty())
      if (auto busy = mut_busy_error(out.message)) out.reason = std::string(busy->message);
    out.failed_libraries = std::move(failure.failed_libraries);
    if (failure.partial) out.unrecovered_steps.push_back(i);
    // Settled before `out` is moved into the compensation, and handed on only when nothing was
    // left behind.
    std::optional<MutError> busy = met.first() ? mut_busy_error(*met.first()) : mut_busy_error(out.message);
    out = compensated(steps, applied, std::move(out));
    if (busy && !out.partial) {
      if (out.reason.empty()) out.reason = std::string(busy->message);
      out.busy = std::move(busy);
    }
    return unexpected(std::move(out));
  }
  return applied;
}

}  // namespace orvane::domain::mutation
