#pragma once
// Scan requests of the front-end: queueing with its refusals, cancelling, the
// busy list, and the scans a forced exit left unfinished.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "domain_library/scan_queue.h"

namespace orvane::infra::database {
class Db;
}
namespace orvane::infra::scan {
class ScanCoordinator;
}

namespace orvane::domain::library {

struct ScanRequest {
  std::uint32_t library_id = 0;
  bool delete_on_cancel = false;
  bool ucs_autotag = false;
  bool full_scan = false;
  ProgressChannel progress;
  // The user asked for this rescan having been told what it removes: it
  // confirms the removals a comparison holds (see ScanJob::confirm_removals).
  bool confirm_removals = false;
};

// Queues the request, writes the library's scan_pending marker, sends "queued"
// and wakes the worker. Errors (nothing queued, nothing sent): "library {} not
// found", a database error's text, "library {} is already being scanned (or DB
// clear in progress)", "library {} is already being scanned (or queued)".
// Any thread; blocks briefly on the database.
Result<void, std::string> request_library_scan(infra::database::Db& db,
                                               infra::scan::ScanCoordinator& coordinator,
                                               ScanQueue& queue, ScanRequest request);

// Takes a queued request back ("cancelled" on its channel, generation closed,
// marker deleted) or asks the running one to stop. A library neither queued
// nor running is no error. Error: the full-scan state text.
Result<void, std::string> cancel_scan(infra::database::Db& db,
                                      infra::scan::ScanCoordinator* coordinator, ScanQueue& queue,
                                      std::uint32_t library_id);

// The running library, the queued ones front to back, then the coordinator's
// busy libraries not listed yet. Either part may be absent.
std::vector<std::uint32_t> list_scan_busy_libraries(ScanQueue* queue,
                                                    infra::scan::ScanCoordinator* coordinator);

struct UnfinishedScan {
  std::uint32_t library_id = 0;
  bool initial_registration = false;
  bool full_scan = false;
  bool ucs_autotag = false;  // as the scan was asked for
};

// Libraries whose marker is still set, by id; unreadable libraries left out.
// Error: the library list's database error text.
Result<std::vector<UnfinishedScan>, std::string> list_unfinished_scans(infra::database::Db& db);

}  // namespace orvane::domain::library
