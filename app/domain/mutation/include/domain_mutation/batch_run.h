#pragma once
// Runs a list of change steps as one all-or-nothing unit: applied in order;
// when one fails, the applied ones are compensated in reverse order and the
// steps whose effects remain are reported. Touches no journal itself: each
// step journals its own record, the caller begins and finishes the journal.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "domain_mutation/mut_error.h"
#include "domain_mutation/op_record.h"

namespace orvane::domain::mutation {

struct StepFailure {
  std::string message;
  std::vector<std::uint32_t> failed_libraries;
  bool partial = false;  // the step left an effect it could not undo itself
  // Why the step was refused, in words the caller can act on (a position out
  // of range, a full collection); empty when the failure is ours (a database
  // error), whose text stays in the log.
  std::string reason = {};
};

class BatchStep {
 public:
  virtual ~BatchStep() = default;
  // The record of what the step changed, or why it failed (leaving no effect
  // unless the failure says `partial`).
  virtual Result<OpRecord, StepFailure> apply() = 0;
  // Undoes what `apply` did in this run.
  virtual Result<void, std::string> compensate(const OpRecord& applied) = 0;
};

struct BatchFailure {
  bool partial = false;  // some effect remains: `unrecovered_steps` is not empty
  bool stopped = false;  // the caller asked to stop before `step` ran; nothing failed
  std::size_t step = 0;  // the step whose apply failed, or that was not run
  std::string message;
  std::string reason;  // the failed step's, see StepFailure
  std::vector<std::uint32_t> failed_libraries;
  std::vector<std::size_t> unrecovered_steps;  // ascending
  // Another program held a file the failed step wrote (whatever the step made
  // of the error) and nothing stays: the run may go again as it was, as every
  // change a held file refused is answered (Busy, naming the file's kind).
  std::optional<MutError> busy;
};

// Every step of every kind is judged alike: one that failed where another
// program held a file makes the run's failure `busy` once the steps before it
// are taken back.
// `stop_requested` (may be empty) is asked before each step: true stops the
// run there and takes back the steps applied, as a failing step would. The
// program's exit (exit_stop.h) stops every run the same way.
[[nodiscard]] Result<std::vector<OpRecord>, BatchFailure> run_batch_steps(
    const std::vector<std::unique_ptr<BatchStep>>& steps, const std::function<bool()>& stop_requested = {});

}  // namespace orvane::domain::mutation
