#pragma once
// The work that follows a library deletion or a queued re-scan into the search
// index, without making the command wait: three reservation lists shared with
// the commands, the kick that wakes the worker, and the worker's pass, which
// applies the work incrementally and falls back to a full save and compose,
// then to a full rebuild.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/channel.h"
#include "base/poisonable_mutex.h"
#include "base/result.h"

namespace orvane::infra::database {
class Db;
}

namespace orvane::infra::scan {

// Libraries whose deletion is in progress. Searches, counts and listings leave
// them out until a worker pass has removed them from the search index.
class PendingDeletions {
 public:
  void insert(std::uint32_t library_id);
  std::vector<std::uint32_t> snapshot();  // empty when the lock is poisoned
  void remove_all(const std::vector<std::uint32_t>& ids);
  PoisonableMutex<std::set<std::uint32_t>>& lock_for_tests() { return ids_; }

 private:
  PoisonableMutex<std::set<std::uint32_t>> ids_;
};

// Libraries whose per-library index files must be rewritten after a scan.
class PendingResyncs {
 public:
  void insert(std::uint32_t library_id);
  std::optional<std::vector<std::uint32_t>> drain();  // nothing when poisoned
  void restore(const std::vector<std::uint32_t>& ids);
  PoisonableMutex<std::set<std::uint32_t>>& lock_for_tests() { return ids_; }

 private:
  PoisonableMutex<std::set<std::uint32_t>> ids_;
};

// Library uuids whose folder under `libs` is deleted once the index no longer
// refers to them.
class PendingDirRemovals {
 public:
  void enqueue(std::string uuid);
  std::optional<std::vector<std::string>> drain();  // nothing when poisoned
  PoisonableMutex<std::vector<std::string>>& lock_for_tests() { return uuids_; }

 private:
  PoisonableMutex<std::vector<std::string>> uuids_;
};

struct MutationKickMessage {};
using MutationKickChannel = BoundedChannel<MutationKickMessage>;

// The sending end of the worker's kick channel. A failed send is ignored.
class MutationWorkerKick {
 public:
  explicit MutationWorkerKick(std::shared_ptr<MutationKickChannel> channel)
      : channel_(std::move(channel)) {}
  void kick();

 private:
  PoisonableMutex<std::shared_ptr<MutationKickChannel>> channel_;
};

// One library row as the global meta needs it.
struct IndexLibraryRow {
  std::uint32_t id = 0;
  std::string uuid;
  std::uint8_t folder_index_state = 0;  // 1 ready, 2 error, 0 otherwise
  std::string root_path;
};

struct GlobalMetaEntry {
  std::string uuid;
  std::uint32_t first_row = 0;
  std::uint32_t file_count = 0;
  std::uint8_t folder_index_state = 0;
  bool operator==(const GlobalMetaEntry&) const = default;
};

struct GlobalMeta {
  std::vector<GlobalMetaEntry> libraries;
};

// The search index operations the worker uses. Errors are display texts.
class MutationIndex {
 public:
  virtual ~MutationIndex() = default;
  virtual Result<bool, std::string> save_library_incremental(std::uint32_t library_id,
                                                             const std::string& uuid) = 0;
  virtual Result<GlobalMeta, std::string> load_global_meta() = 0;
  // Deletes per-library index folders of libraries not in `rows`; logs its own failures.
  virtual void remove_orphan_library_indexes(const std::vector<IndexLibraryRow>& rows) = 0;
  virtual Result<void, std::string> save_global_meta(const GlobalMeta& meta) = 0;
  virtual Result<void, std::string> compose_and_swap() = 0;
  virtual Result<void, std::string> save_all_libraries() = 0;
  virtual Result<void, std::string> rebuild_and_swap() = 0;
  // The index state's active-rebuild counter (reported as activeRebuilds).
  virtual std::atomic<std::uint64_t>& active_rebuilds() = 0;
};

// The managed states a pass looks up. Null: not available, the worker ends.
struct MutationHost {
  PendingDeletions* deletions = nullptr;
  PendingResyncs* resyncs = nullptr;
  PendingDirRemovals* dir_removals = nullptr;
  database::Db* db = nullptr;
  MutationIndex* index = nullptr;
  std::filesystem::path libs_dir;  // the data folder's `libs`
};

enum class MutationPassResult { Succeeded, RebuildFailed, StatesMissing };

// One pass (without the kick handling). Worker thread only.
MutationPassResult run_mutation_pass(MutationHost& host);

// The worker thread's body: one pass per received kick, kicks queued during a
// pass collapsing into one further pass. Returns when every sender is gone
// (the channel is closed) or a needed state is missing.
void run_library_mutation_worker(MutationHost& host, MutationKickChannel& kicks);

}  // namespace orvane::infra::scan
