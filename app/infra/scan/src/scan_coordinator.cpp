/*
 * Tracks under one mutex which libraries are being scanned, how many imports run and whether the
 * database is being cleared. A scan claim is refused while its library is busy or a clear runs, an
 * import only while a clear runs, and begin_clearing_if_idle succeeds only when none of these is
 * active. Scans and imports do not block each other. A claim has to end in release_library_scan
 * and a successful begin_import in end_import, or the coordinator stays busy. Deleting a library's
 * files at the end is a separate function that takes no lock.
 */
#include "scan/scan_coordinator.h"

#include <limits>

#include "base/logging.h"

namespace orvane::infra::scan {
namespace {
constexpr std::string_view kLog = "orvane::domain::library";
}

PoisonableMutex<ScanCoordinator::Inner>::Guard ScanCoordinator::lock() {
  // A failed holder leaves only sets and counters behind: keep going with them.
  if (inner_.is_poisoned()) {
    logging::error(kLog, "ScanCoordinator Mutex poisoned; recovering inner state");
  }
  return inner_.lock_ignoring_poison();
}

std::optional<ScanClaim> ScanCoordinator::claim_library_scan(std::uint32_t library_id) {
  auto g = lock();
  // Checked and inserted under the same guard, so two callers cannot both claim one library.
  if (g->clearing || g->busy.count(library_id)) return std::nullopt;
  g->busy.insert(library_id);
  // A new scan starts without a cancel request left from an earlier one.
  g->cancel_requested.erase(library_id);
  auto& count = g->scan_counts[library_id];
  // Stops at the maximum instead of wrapping to 0.
  if (count != std::numeric_limits<std::uint64_t>::max()) ++count;
  // shared_from_this requires the coordinator itself to be owned by a shared_ptr.
  return ScanClaim{shared_from_this(), library_id};
}

void ScanCoordinator::release_library_scan(std::uint32_t library_id) {
  auto g = lock();
  g->busy.erase(library_id);
  g->cancel_requested.erase(library_id);
}

void ScanCoordinator::request_scan_cancel(std::uint32_t library_id) {
  auto g = lock();
  // A request for a library that is not being scanned is dropped, so it cannot cancel a later
  // scan.
  if (g->busy.count(library_id)) g->cancel_requested.insert(library_id);
}

bool ScanCoordinator::is_scan_cancel_requested(std::uint32_t library_id) {
  auto g = lock();
  return g->cancel_requested.count(library_id) > 0;
}

bool ScanCoordinator::is_library_scan_busy(std::uint32_t library_id) {
  auto g = lock();
  return g->busy.count(library_id) > 0;
}

std::uint64_t ScanCoordinator::library_scan_count(std::uint32_t library_id) {
  auto g = lock();
  auto it = g->scan_counts.find(library_id);
  return it == g->scan_counts.end() ? 0 : it->second;
}

std::vector<std::uint32_t> ScanCoordinator::busy_library_ids() {
  auto g = lock();
  // A copy taken under the lock; it may be out of date as soon as the lock is released.
  return {g->busy.begin(), g->busy.end()};
}

bool ScanCoordinator::coordinator_busy() {
  auto g = lock();
  return g->clearing || g->imports_running != 0 || !g->busy.empty();
}

bool ScanCoordinator::begin_import(std::string* message, bool finishing) {
  auto g = lock();
  if (g->clearing) {
    if (message) {
      *message = finishing ? "DB クリア実行中は処理できません。完了を待ってください。"
                           : "DB クリア実行中はインポートできません。完了を待ってください。";
    }
    return false;
  }
  if (g->imports_running != std::numeric_limits<std::uint32_t>::max()) ++g->imports_running;
  return true;
}

void ScanCoordinator::end_import() {
  auto g = lock();
  // An extra call at zero does nothing, where an unsigned decrement would wrap to a huge count.
  if (g->imports_running > 0) --g->imports_running;
}

void ScanCoordinator::set_clearing(bool clearing) {
  auto g = lock();
  g->clearing = clearing;
}

bool ScanCoordinator::is_clearing() {
  auto g = lock();
  return g->clearing;
}

// Test and set share one guard. Calling coordinator_busy() and then set_clearing(true) would let a
// scan or import start in between.
bool ScanCoordinator::begin_clearing_if_idle() {
  auto g = lock();
  if (g->clearing || g->imports_running != 0 || !g->busy.empty()) return false;
  g->clearing = true;
  return true;
}

void remove_library_files(
    const std::filesystem::path& libs_dir, const std::string& library_uuid,
    const std::function<void(const std::string&)>& evict,
    const std::function<std::error_code(const std::filesystem::path&)>& remove) {
  // Runs before the folder is touched, and also when there is no folder to delete.
  if (evict) evict(library_uuid);
  const std::filesystem::path folder = libs_dir / library_uuid;
  std::error_code ec;
  // Looks at the entry itself without following a link, so a dangling link still counts as
  // present. A folder that is already gone ends here without a warning.
  if (!std::filesystem::exists(std::filesystem::symlink_status(folder, ec))) return;
  std::error_code failure;
  if (remove) {
    failure = remove(folder);
  } else {
    std::filesystem::remove_all(folder, failure);
  }
  // A failed delete is only logged; the caller gets no error.
  if (failure) {
    logging::warn(kLog, "ライブラリ削除: libs/{} の物理削除に失敗 ({})。ディスクに残骸が残ります",
                  library_uuid, failure.message());
  }
}

}  // namespace orvane::infra::scan
