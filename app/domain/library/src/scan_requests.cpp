// Queueing, cancelling and listing scan requests.
#include "domain_library/scan_requests.h"

#include <algorithm>

#include "base/logging.h"
#include "database/catalogue_attempts.h"
#include "database/db.h"
#include "database/full_scan.h"
#include "database/held_database.h"
#include "database/libraries.h"
#include "domain_library/scan_marker.h"
#include "scan/scan_coordinator.h"

namespace orvane::domain::library {
namespace {

namespace dbs = infra::database;
using logging::Level;

// Puts scan requests into the queue, cancels them and reports which libraries are busy or left
// unfinished. A request writes the pending marker and pushes its job under one hold of the queue
// lock, then wakes the worker. Cancelling takes a queued job out and clears its marker, or passes
// the wish on to a scan already under way. The markers that stay behind are what
// list_unfinished_scans finds later.
std::string id_text(std::uint32_t id) { return std::to_string(id); }

// A full scan that finds marker 3 continues the generation an earlier full
// scan left open instead of starting over.
bool resumes_pending_full(dbs::Db& db, std::uint32_t library_id) {
  auto uuid = dbs::require_library_uuid(db, library_id);
  if (!uuid) return false;
  // Opened to find out whether the catalogue can be read and to log why not; the marker itself is
  // fetched by read_scan_pending below.
  auto conn = dbs::open_library_connection(db, *uuid, false);
  if (!conn) {
    logging::record(Level::Warn, "orvane::scan", "スキャン未完了マーカーを読めません (明示のフルとして扱う)",
                    {{"uuid", *uuid}, {"error", conn.error().display()}});
    return false;
  }
  auto marker = read_scan_pending(db, *uuid);
  // Both a failed read and a missing marker end up false here, so the scan is treated as a new
  // full one.
  return marker && *marker == kMarkerFullScan;
}

}  // namespace

// Checks that the library exists and that no clear is running, then queues at most one job for
// each library. Refusals come back as text; a marker that can't be written does not refuse the
// request. Success means the job is queued, not that the scan has run.
Result<void, std::string> request_library_scan(dbs::Db& db, infra::scan::ScanCoordinator& coordinator,
                                               ScanQueue& queue, ScanRequest request) {
  const std::uint32_t id = request.library_id;
  auto exists = dbs::library_id_exists(db, id);
  if (!exists) return unexpected(exists.error().display());
  if (!*exists) return unexpected("library " + id_text(id) + " not found");
  if (coordinator.is_clearing()) {
    return unexpected("library " + id_text(id) + " is already being scanned (or DB clear in progress)");
  }
  {
    // Held until the job is pushed, so two requests for the same library can't both pass the
    // holds() test, and the worker can't take the job before its marker step is done.
    auto state = queue.lock();
    // Must be read before set_scan_pending below records this new request, or the marker found
    // would be the one just written rather than the earlier scan's.
    const bool resume = request.full_scan && resumes_pending_full(db, id);
    if (state->holds(id)) {
      return unexpected("library " + id_text(id) + " is already being scanned (or queued)");
    }
    ScanJob job;
    job.library_id = id;
    job.progress = request.progress;
    job.new_registration = request.delete_on_cancel;
    // A full scan drops the autotag wish, and the marker written below gets this reduced value,
    // not the one from the request.
    job.ucs_autotag = request.ucs_autotag && !request.full_scan;
    job.full_scan = request.full_scan;
    job.resume_full = resume;
    job.confirm_removals = request.confirm_removals;
    // Written before the worker can take the job, so a forced exit from here
    // on leaves the marker for the next start. A catalogue another program
    // holds is not waited for here, holding the queue: the job writes the
    // marker first, once it has waited for the file holding nothing (it
    // stores nothing before).
    auto uuid = dbs::require_library_uuid(db, id);
    // The lambda limits not_waited to this one write, so later database calls on this thread are
    // not affected by it. A missing uuid is passed on as the same kind of failure.
    auto marked = [&] {
      dbs::CataloguesNotWaitedFor not_waited;
      return uuid ? dbs::set_scan_pending(db, *uuid, request.delete_on_cancel, request.full_scan, job.ucs_autotag)
                  : Result<void, dbs::LibraryError>(unexpected(uuid.error()));
    }();
    // A held catalogue is recognised by its error text. The job then carries owes_pending_mark and
    // nothing is logged; other failures are logged and leave the flag alone.
    if (!marked && dbs::held_catalogue_in(marked.error().display())) {
      job.owes_pending_mark = true;
    } else if (!marked) {
      logging::record(Level::Warn, "orvane::scan",
                      "scan_pending マーカーの書込に失敗 (強制終了時の自動復帰が効かない可能性)",
                      {{"library_id", id_text(id)}, {"error", marked.error().display()}});
    }
    state->jobs.push_back(std::move(job));
    // Sent while the lock is still held, so the queued record goes out before the worker can start
    // the job and report a later phase.
    scan_progress_payload(request.progress, phase_record(id, ScanPhase::Queued));
  }
  logging::record(Level::Info, "orvane::scan", "スキャンをキューに追加 (ライブラリ単位で直列処理)",
                  {{"library_id", id_text(id)},
                   {"new_registration", request.delete_on_cancel ? "true" : "false"},
                   {"full_scan", request.full_scan ? "true" : "false"}});
  // Comes after the push and after the lock is released, so the woken worker finds the job and
  // needn't wait for this thread.
  queue.wake();
  return {};
}

// A job still queued is removed and cleaned up here. One that is running only gets a cancel flag,
// and its marker is left alone. Cancelling a library with no scan at all succeeds and changes
// nothing.
Result<void, std::string> cancel_scan(dbs::Db& db, infra::scan::ScanCoordinator* coordinator,
                                      ScanQueue& queue, std::uint32_t library_id) {
  std::optional<ScanJob> removed;
  {
    auto state = queue.lock();
    auto& jobs = state->jobs;
    auto it = std::find_if(jobs.begin(), jobs.end(),
                           [&](const ScanJob& j) { return j.library_id == library_id; });
    if (it != jobs.end()) {
      removed = std::move(*it);
      jobs.erase(it);
      scan_progress_payload(removed->progress, phase_record(library_id, ScanPhase::Cancelled));
    } else if (state->running == library_id) {
      state->cancel_running = true;
    }
  }
  if (!removed) {
    // Reached for a running job and also for a scan the queue doesn't know; the coordinator is
    // asked only if it reports that library busy.
    if (coordinator && coordinator->is_library_scan_busy(library_id)) {
      coordinator->request_scan_cancel(library_id);
    }
    return {};
  }
  // Drops the job, and with it this copy of the request's progress channel, before the database
  // work starts.
  removed.reset();
  auto uuid = dbs::require_library_uuid(db, library_id);
  if (!uuid) return {};
  // The generation is closed before the marker is cleared. If closing fails, the early return
  // keeps the marker, so the scan is still listed as unfinished.
  if (auto closed = dbs::commit_full_scan_generation(db, *uuid, false); !closed) {
    return unexpected(dbs::LibraryError(dbs::FullGeneration{closed.error()}).display());
  }
  clear_scan_pending(db, *uuid);
  return {};
}

// Lists the running library first, then the queued ones in order, then those only the coordinator
// knows. With 4 running, 7 queued and the coordinator busy with 4 and 9, the result is 4, 7, 9.
// Either pointer may be null.
std::vector<std::uint32_t> list_scan_busy_libraries(ScanQueue* queue,
                                                    infra::scan::ScanCoordinator* coordinator) {
  std::vector<std::uint32_t> out;
  if (queue) {
    auto state = queue->lock();
    if (state->running) out.push_back(*state->running);
    for (const auto& job : state->jobs) out.push_back(job.library_id);
  }
  if (coordinator) {
    for (std::uint32_t id : coordinator->busy_library_ids()) {
      if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
    }
  }
  return out;
}

Result<std::vector<UnfinishedScan>, std::string> list_unfinished_scans(dbs::Db& db) {
  auto roots = dbs::load_library_roots(db);
  if (!roots) return unexpected(roots.error().display());
  std::vector<UnfinishedScan> out;
  for (const auto& lib : *roots) {
    auto marker = read_scan_pending(db, lib.uuid);
    // Libraries whose marker can't be read are skipped like those without one, so one unreadable
    // catalogue doesn't hide the others.
    if (!marker || !*marker) continue;
    // A marker that matches neither constant is still listed, with both flags false.
    out.push_back({lib.id, **marker == kMarkerInitialRegistration, **marker == kMarkerFullScan,
                   read_scan_ucs_autotag(db, lib.uuid)});
  }
  return out;
}

}  // namespace orvane::domain::library
