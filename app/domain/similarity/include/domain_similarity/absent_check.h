#pragma once
// Which candidate files of a library are missing on disk, asked on a thread of
// its own ("absent-probe") because a stat on a network share or a gone volume
// can block for long: the caller waits at most a time limit per answer, and
// while a library's former probe has not returned, later checks answer from
// the cache of what was last found absent.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace orvane::domain::similarity {

enum class StatAnswer { Present, Absent };

class AbsentFileChecker {
 public:
  // `stat` says whether a path is absent (only "does not exist" is absent;
  // any other failure counts as present). Defaults: the real file system, 3 s.
  using Stat = std::function<StatAnswer(const std::filesystem::path&)>;
  explicit AbsentFileChecker(Stat stat = {}, std::chrono::milliseconds limit = std::chrono::seconds(3));
  ~AbsentFileChecker();

  // The candidates found absent. `skip` (the root is missing) answers from the
  // cache alone. A complete check replaces the library's cache entry; one cut
  // short by the time limit adds to it. Blocks up to the limit per answer.
  std::set<std::int64_t> check(const std::string& library_uuid,
                               const std::map<std::int64_t, std::filesystem::path>& candidates, bool skip);
  std::set<std::int64_t> cached(const std::string& library_uuid);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;  // outlives us while a probe thread still runs
  Stat stat_;
  std::chrono::milliseconds limit_;
};

// The program's checker: the worker's checks fill its cache, the
// pending-analysis listing reads it.
AbsentFileChecker& process_absent_checker();

}  // namespace orvane::domain::similarity
