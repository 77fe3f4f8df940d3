#pragma once
// One queued scan, run to its end on the scan queue's worker: walk the folder,
// bring the catalogue up to date, read the files' metadata, close the
// full-scan generation, bring the search index up to date with its fall-backs,
// announce the change to every listener, and tell the watcher. Every path ends
// the request with exactly one done, error or cancelled record.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/fair_gate.h"
#include "base/result.h"
#include "domain_library/scan_queue.h"

namespace orvane::infra::database {
class Db;
}
namespace orvane::infra::scan {
class ScanCoordinator;
class PendingResyncs;
}  // namespace orvane::infra::scan

namespace orvane::domain::library {

// The search index operations a scan needs. Errors are display texts.
class ScanIndexPort {
 public:
  virtual ~ScanIndexPort() = default;
  // True: the library's files were rewritten and a compose is needed; false:
  // the library was skipped (removed or re-identified meanwhile).
  virtual Result<bool, std::string> save_library_incremental(std::uint32_t library_id,
                                                             const std::string& uuid) = 0;
  virtual Result<void, std::string> compose_and_swap() = 0;
  virtual Result<void, std::string> save_all_libraries() = 0;
  virtual Result<void, std::string> rebuild_and_swap() = 0;
};

// Brings the index up to date with one library's rows, as after a scan: its
// saved parts rewritten and composed, falling back to saving every library,
// then to a rebuild. Error: the rebuild's. Blocking; any thread but the
// caller must hold no index lock.
Result<void, std::string> update_library_index(ScanIndexPort& index, std::uint32_t library_id,
                                               const std::string& uuid);

// What a job works with. Optional members may be empty: that step is skipped.
struct ScanJobHost {
  infra::database::Db* db = nullptr;
  std::shared_ptr<infra::scan::ScanCoordinator> coordinator;
  FairGate* write_gate = nullptr;
  ScanQueue* queue = nullptr;
  ScanIndexPort* index = nullptr;
  infra::scan::PendingResyncs* resyncs = nullptr;
  // Wakes the worker that serves re-synchronisation reservations.
  std::function<void()> kick_resyncs;
  // The watcher re-reads its libraries, then takes this one as changed.
  std::function<void(std::uint32_t library_id)> refresh_watch;
  // Asks the background analysis for a cycle (the scanned files' waveforms).
  std::function<void()> wake_analysis;
  // Tells every listener what the scan changed ("libraries", and "tags" or
  // the domains a removed file leaves: "collections", "check", "history"), as
  // any other change does: the operation index numbers the new folders and
  // tags before the done record goes out.
  std::function<void(const std::vector<std::string>& domains)> data_changed;
  // Shows the scanned library's analysis lamp (pending files, held-back counts).
  std::function<void(std::uint32_t library_id, const std::string& uuid)> refresh_pending_counts;
};

// Runs the job. Never throws to the worker: every failure becomes the final record.
void run_scan_job(ScanJobHost& host, ScanJob& job);

// The clean-up of a job that ends before it scanned: closes the full-scan
// generation as not completed and deletes the marker. Error: the full-scan
// state text (the marker stays).
Result<void, std::string> finish_unrun_scan(infra::database::Db& db, std::uint32_t library_id);

}  // namespace orvane::domain::library
