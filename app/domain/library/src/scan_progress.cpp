// Progress records of scan requests.
#include "domain_library/scan_progress.h"

#include <algorithm>

#include "base/logging.h"

namespace orvane::domain::library {

// Turns scan progress records into JSON and hands them to the channel of the request that started
// the scan. phase_record builds a bare record for a phase, scan_progress_json shapes it, and
// scan_progress_payload sends it. A send that fails is logged and not reported to the caller, so a
// scan goes on without a listener.
std::string_view scan_phase_name(ScanPhase phase) {
  switch (phase) {
    case ScanPhase::Queued: return "queued";
    case ScanPhase::Scanning: return "scanning";
    case ScanPhase::Analyzing: return "analyzing";
    case ScanPhase::Rebuilding: return "rebuilding";
    case ScanPhase::Embedding: return "embedding";
    case ScanPhase::Done: return "done";
    case ScanPhase::Error: return "error";
    case ScanPhase::Cancelled: return "cancelled";
  }
  return "error";
}

json::Json scan_progress_json(const ScanProgress& record) {
  // Counts are capped at the 32-bit maximum instead of wrapping: 5000000000 goes out as
  // 4294967295, not as 705032704.
  auto held = [](std::uint64_t n) { return std::min<std::uint64_t>(n, UINT32_MAX); };
  json::Json out = json::Json::object();
  out["libraryId"] = record.library_id;
  out["phase"] = scan_phase_name(record.phase);
  out["processed"] = held(record.processed);
  out["total"] = held(record.total);
  // The key is present even without a file, holding null, unlike the count groups below, which are
  // left out entirely at zero.
  out["currentFile"] = record.current_file ? json::Json(*record.current_file) : json::Json(nullptr);
  out["error"] = record.error ? json::Json(*record.error) : json::Json(nullptr);
  if (record.invalid_name_count > 0) {
    out["invalidNameCount"] = record.invalid_name_count;
    out["invalidNames"] = record.invalid_names;
  }
  if (record.refused_count > 0) {
    out["refusedCount"] = record.refused_count;
    json::Json refused = json::Json::array();
    for (const auto& [path, reason] : record.refused) {
      json::Json f = json::Json::object();
      f["path"] = path;
      f["reason"] = reason;
      refused.push_back(std::move(f));
    }
    out["refused"] = std::move(refused);
  }
  if (record.held_removals > 0) {
    out["heldRemovals"] = record.held_removals;
    out["registeredFiles"] = record.registered_files;
  }
  return out;
}

void scan_progress_payload(const ProgressChannel& channel, ScanProgress record) {
  // An empty channel is not called, since the && stops before the record is even turned into JSON.
  bool sent = channel && channel(scan_progress_json(record));
  if (!sent) {
    logging::record(logging::Level::Warn, "orvane::scan",
                    "スキャン進捗の送出に失敗 (画面の進捗表示が止まる可能性)",
                    {{"library_id", std::to_string(record.library_id)},
                     {"phase", std::string(scan_phase_name(record.phase))},
                     {"error", channel ? "channel closed" : "no channel"}});
  }
}

// Fields other than the library and the phase keep the defaults of ScanProgress; callers fill in
// more where they need it.
ScanProgress phase_record(std::uint32_t library_id, ScanPhase phase) {
  ScanProgress p;
  p.library_id = library_id;
  p.phase = phase;
  return p;
}

}  // namespace orvane::domain::library
