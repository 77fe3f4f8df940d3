#pragma once
// Pointing a library at the folder it moved to, without a rescan: checked
// against scans, storage, the other libraries' roots and the library's own
// sampled files before anything is written.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/strict_json.h"

namespace orvane::infra::database {
class Db;
}
namespace orvane::infra::scan {
class ScanCoordinator;
}

namespace orvane::domain::library {

class ScanQueue;
class ScanIndexPort;

enum class RebindStatus { AdoptedFull, AdoptedPartial, OtherStorage, InsideLibrary, ContainsLibrary, Mismatch, ScanBusy };

std::string_view rebind_status_name(RebindStatus status);

struct RebindOutcome {
  RebindStatus status = RebindStatus::Mismatch;
  std::vector<std::string> missing;  // adopted-partial
  std::string path;                  // adopted: the new root in wire form
  bool adopted() const { return status == RebindStatus::AdoptedFull || status == RebindStatus::AdoptedPartial; }
};

// {"status", "missing", "path"}.
json::Json rebind_outcome_json(const RebindOutcome& outcome);

struct RebindContext {
  infra::database::Db* db = nullptr;
  infra::scan::ScanCoordinator* coordinator = nullptr;  // none: the program is shutting down
  ScanQueue* queue = nullptr;                           // optional
  ScanIndexPort* index = nullptr;                       // optional: rebuilt after an adoption
  std::optional<std::filesystem::path> portable_root;   // portable edition only
  std::vector<std::string> mount_points;
  // Portable edition: the root cache entry of a uuid becomes the relative
  // path, or goes (none).
  std::function<void(const std::string& uuid, const std::optional<std::string>& relative)> update_root_cache;
  // Wakes the background analysis once the procedure ends, whatever its
  // result (except when the program is shutting down); may be empty.
  std::function<void()> wake_analysis;
};

// The whole procedure. The caller holds the write gate's shared side.
// Refusals are outcomes; errors are the texts of faults.
Result<RebindOutcome, std::string> rebind_root(const RebindContext& context, std::uint32_t library_id,
                                               const std::string& new_root);

}  // namespace orvane::domain::library
