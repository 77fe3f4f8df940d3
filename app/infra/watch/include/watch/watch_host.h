#pragma once
// What the library watcher needs of the rest of the program, as narrow
// interfaces: catalogue reads and writes, front-end events, the library
// synchronisation, the search-index update. The application wires the real
// ones; tests pass fakes. A null member means "not registered yet".
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/fair_gate.h"
#include "base/result.h"
#include "scan/scan_coordinator.h"
#include "watch/held_libraries.h"

namespace orvane::infra::watch {

struct WatchedLibraryRow {
  std::uint32_t id = 0;
  std::string uuid;
  std::string display_name;
  std::string root_path;  // empty when NULL
  std::string source_state;
};

enum class SwitchOffResult { Done, LibraryGone };

class WatchCatalogue {
 public:
  virtual ~WatchCatalogue() = default;
  virtual Result<std::vector<WatchedLibraryRow>, std::string> load_watched_libraries() = 0;
  // The library's current root through the root resolver; nullopt when the
  // library is gone or has no current root.
  virtual Result<std::optional<std::string>, std::string> library_root_by_id(std::uint32_t id) = 0;
  // nullopt when no library has the id.
  virtual Result<std::optional<std::string>, std::string> library_uuid_by_id(std::uint32_t id) = 0;
  virtual Result<bool, std::string> library_watch_enabled(std::uint32_t id) = 0;
  // "UPDATE libraries SET source_state = 'attached' WHERE id = ?1".
  virtual Result<void, std::string> set_source_state_attached(std::uint32_t id) = 0;
  // Sets source_state 'missing' when root_path still equals `root_path_text`;
  // answers whether a row changed. Watching stays on in the catalogue: the
  // library waits for its root and resumes when it is back.
  virtual Result<bool, std::string> mark_root_missing(std::uint32_t id,
                                                      const std::string& root_path_text) = 0;
  // The fail-safe's switch-off, stored as the program's own doing.
  virtual Result<SwitchOffResult, std::string> disable_watch(std::uint32_t id) = 0;
  // Turns back on what the fail-safe switched off (this run or an earlier
  // one), never the user's own switch; answers how many came back.
  virtual Result<std::int64_t, std::string> resume_switched_off() = 0;
};

class WatchEvents {
 public:
  virtual ~WatchEvents() = default;
  virtual void broadcast_data_changed(const std::vector<std::string>& domains) = 0;
  // Emits an application event with a JSON payload (text) to every window.
  virtual Result<void, std::string> emit(const std::string& event,
                                         const std::string& json_payload) = 0;
  virtual void refresh_pending_counts(std::uint32_t library_id, const std::string& uuid,
                                      const std::string& root) = 0;
  // Root presence: the watcher found these roots gone.
  virtual void mark_vanished_roots(
      const std::vector<std::pair<std::uint32_t, std::string>>& entries) = 0;
};

// The numbers of one successful synchronisation.
struct WatchSyncCounts {
  std::uint32_t total = 0, reused = 0, removed = 0, moved = 0, mtime_changed = 0, skipped = 0,
                to_analyze = 0, analyzed = 0;
  std::uint32_t inserted() const { return total > reused ? total - reused : 0; }
  bool changed() const {
    return inserted() > 0 || removed > 0 || moved > 0 || mtime_changed > 0 || analyzed > 0;
  }
  bool parse_failures() const { return analyzed < to_analyze || skipped > 0; }
};

// How a whole comparison treats a removal of most of the library.
enum class RemovalMode {
  Guarded,    // held until the user confirms it
  Confirmed,  // the user said the files are gone: applied in the library's own folder
  Counted,    // judged as a confirmation would be, but nothing is written
};

struct SyncFailure {
  // Held: the root cannot be read, or the change would remove most of the
  // library; nothing was written and the library waits for its root or for the
  // user's confirmation. Not a failure of watching.
  enum class Kind { Cancelled, Escalate, Failed, Held };
  Kind kind = Kind::Failed;
  std::string reason;
  // Held because most of the library would go (not because the root is unreadable).
  std::optional<RemovalShare> removal = std::nullopt;
  // Held because the folder at the root is not the library's own (its disk is
  // not connected): a confirmation cannot lift that hold.
  bool foreign_root = false;
};

// The library synchronisation routines a batch runs, with the scan claim held.
class LibrarySyncer {
 public:
  virtual ~LibrarySyncer() = default;
  // `repeat`: a retry of the comparison before it, which logged its refused
  // files already; this one does not log them again.
  // Re-reads the direct entries of `dirs` and compares only their rows.
  virtual Result<WatchSyncCounts, SyncFailure> sync_dirs(std::uint32_t library_id,
                                                         const std::set<std::string>& dirs, bool repeat) = 0;
  // Walks the whole root and compares every row; `removals` says what becomes
  // of a removal of most of the library.
  virtual Result<WatchSyncCounts, SyncFailure> sync_full(std::uint32_t library_id,
                                                         RemovalMode removals, bool repeat) = 0;
};

class IndexUpdater {
 public:
  virtual ~IndexUpdater() = default;
  // True: the per-library files were rewritten and a compose is needed.
  virtual Result<bool, std::string> save_library_incremental(std::uint32_t library_id,
                                                             const std::string& uuid) = 0;
  virtual Result<void, std::string> compose_and_swap() = 0;
  virtual Result<void, std::string> save_all_libraries() = 0;
  virtual Result<void, std::string> rebuild_and_swap() = 0;
  virtual Result<void, std::string> prune_audio_features(const std::string& uuid) = 0;
};

enum class VolumeKind { LocalNtfs = 0, LocalOther = 1, Network = 2 };
std::string_view volume_kind_name(VolumeKind kind);

struct WatchContext {
  WatchCatalogue* catalogue = nullptr;
  WatchEvents* events = nullptr;
  LibrarySyncer* syncer = nullptr;
  IndexUpdater* index = nullptr;
  std::shared_ptr<scan::ScanCoordinator> coordinator;
  FairGate* write_gate = nullptr;
  // Does the folder exist? An error means the query failed.
  std::function<Result<bool, std::string>(const std::filesystem::path&)> root_exists;
  std::function<VolumeKind(const std::filesystem::path&)> classify_volume;
  // The application's reconciliation setting in ms (0 = none).
  std::function<std::uint64_t()> reconcile_setting_ms;
  // Where the held libraries are published; none: not published.
  std::shared_ptr<HeldLibraries> held;
};

// The default existence query and volume classification of this machine.
Result<bool, std::string> folder_exists(const std::filesystem::path& path);
VolumeKind classify_root_volume(const std::filesystem::path& root);

}  // namespace orvane::infra::watch
