#pragma once
// Keeps scans of one library from overlapping and lets the program see what is
// running: claimed libraries, cancel requests, scan counts, imports, clearing.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/poisonable_mutex.h"

namespace orvane::infra::scan {

class ScanCoordinator;

// A granted claim. The holder gives it back with release_library_scan; dropping
// it alone does not release the library.
struct ScanClaim {
  std::shared_ptr<ScanCoordinator> coordinator;
  std::uint32_t library_id = 0;
};

enum class ImportRefusal { Clearing };

class ScanCoordinator : public std::enable_shared_from_this<ScanCoordinator> {
 public:
  static std::shared_ptr<ScanCoordinator> create() {
    return std::shared_ptr<ScanCoordinator>(new ScanCoordinator());
  }

  // Absent while the database is being cleared or the library is claimed already.
  std::optional<ScanClaim> claim_library_scan(std::uint32_t library_id);
  void release_library_scan(std::uint32_t library_id);
  void request_scan_cancel(std::uint32_t library_id);
  bool is_scan_cancel_requested(std::uint32_t library_id);
  bool is_library_scan_busy(std::uint32_t library_id);
  std::uint64_t library_scan_count(std::uint32_t library_id);
  std::vector<std::uint32_t> busy_library_ids();
  bool coordinator_busy();
  // False (with the refusal message in `message`) while clearing.
  bool begin_import(std::string* message = nullptr, bool finishing = false);
  void end_import();
  void set_clearing(bool clearing);
  bool is_clearing();
  // Sets the clearing flag when no library is claimed, no import runs and no
  // clear is on; false (nothing changed) otherwise. One hold of the lock, so a
  // clear and a new claim never both pass.
  bool begin_clearing_if_idle();

 private:
  ScanCoordinator() = default;
  struct Inner {
    std::set<std::uint32_t> busy;
    std::set<std::uint32_t> cancel_requested;
    std::map<std::uint32_t, std::uint64_t> scan_counts;
    std::uint32_t imports_running = 0;
    bool clearing = false;
  };
  PoisonableMutex<Inner>::Guard lock();
  PoisonableMutex<Inner> inner_;
};

// Deletes <libs_dir>/<uuid> after `evict` has dropped the library's cached
// connection. Never fails: a failure is logged and the remains stay on disk.
// `remove` defaults to a recursive removal.
void remove_library_files(
    const std::filesystem::path& libs_dir, const std::string& library_uuid,
    const std::function<void(const std::string&)>& evict,
    const std::function<std::error_code(const std::filesystem::path&)>& remove = nullptr);

}  // namespace orvane::infra::scan
