/*
 * Lets the watcher work against the real database: one class looks up and changes the libraries'
 * watch state, the other syncs given folders or a whole library, using the write gate and scan
 * coordinator handed to it. Both only refer to the database, so it must outlive them.
 */
#pragma once
// The watcher's catalogue and synchronisation interfaces on the real database.
#include "base/fair_gate.h"
#include "watch/watch_host.h"

namespace orvane::infra::database {
// Declaring it is enough here, since the classes below hold only references to it.
class Db;
}

namespace orvane::infra::watch {

class DbWatchCatalogue final : public WatchCatalogue {
 public:
  explicit DbWatchCatalogue(database::Db& db) : db_(db) {}
  Result<std::vector<WatchedLibraryRow>, std::string> load_watched_libraries() override;
  // An error means the lookup failed; a success holding an empty optional means there was no value
  // to return.
  Result<std::optional<std::string>, std::string> library_root_by_id(std::uint32_t id) override;
  Result<std::optional<std::string>, std::string> library_uuid_by_id(std::uint32_t id) override;
  Result<bool, std::string> library_watch_enabled(std::uint32_t id) override;
  Result<void, std::string> set_source_state_attached(std::uint32_t id) override;
  Result<bool, std::string> mark_root_missing(std::uint32_t id,
                                              const std::string& root_path_text) override;
  Result<SwitchOffResult, std::string> disable_watch(std::uint32_t id) override;
  Result<std::int64_t, std::string> resume_switched_off() override;

 private:
  database::Db& db_;
};

// The watcher's synchronisation routines: scoped (dirty folders) and full.
class DbLibrarySyncer final : public LibrarySyncer {
 public:
  DbLibrarySyncer(database::Db& db, FairGate& write_gate,
                  std::shared_ptr<scan::ScanCoordinator> coordinator)
      : db_(db), gate_(write_gate), coordinator_(std::move(coordinator)) {}
  Result<WatchSyncCounts, SyncFailure> sync_dirs(std::uint32_t library_id,
                                                 const std::set<std::string>& dirs, bool repeat) override;
  Result<WatchSyncCounts, SyncFailure> sync_full(std::uint32_t library_id, RemovalMode removals, bool repeat) override;

 private:
  database::Db& db_;
  // Not owned, so the gate must outlive the syncer; the coordinator below is shared and kept alive
  // by it.
  FairGate& gate_;
  std::shared_ptr<scan::ScanCoordinator> coordinator_;
};

}  // namespace orvane::infra::watch
