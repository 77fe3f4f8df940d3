#pragma once
// The private copy of the core database that a plan is tried on: a 0700
// folder `plan-sandbox-<pid>-<nanos>-<n>` under the data folder's `tmp`,
// removed again on every way out. Copies whose process is gone (a killed
// program) are swept before a new one is made.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "database/db.h"

namespace orvane::cli::plans {

class PlanWorkingCopy {
 public:
  // Copies the real core database (as one consistent snapshot, under its
  // lock) and creates empty catalogues for `library_uuids`, so a step that
  // reads every library (a tag's attachments) finds each of them.
  static Result<PlanWorkingCopy, CmdError> make(infra::database::Db& real, const std::filesystem::path& tmp_root,
                                                const std::vector<std::string>& library_uuids);
  PlanWorkingCopy(PlanWorkingCopy&&) noexcept;
  PlanWorkingCopy& operator=(PlanWorkingCopy&&) noexcept;
  ~PlanWorkingCopy();

  infra::database::Db& db() { return *db_; }
  const std::filesystem::path& folder() const { return folder_; }
  // The benchmark reports how much the copy took with it.
  std::uintmax_t copied_bytes_for_tests() const { return copied_bytes_; }

 private:
  PlanWorkingCopy() = default;
  void drop();
  std::filesystem::path folder_;
  std::optional<infra::database::Db> db_;
  std::uintmax_t copied_bytes_ = 0;
};

// Removes every `plan-sandbox-<pid>-…` folder under `tmp_root` whose process
// no longer runs. Answers how many were removed.
std::size_t sweep_dead_plan_copies(const std::filesystem::path& tmp_root);

}  // namespace orvane::cli::plans
