#pragma once
// What the last root matching found, as the front-end reads it, and the
// switch of the start-up presence check of library roots.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/strict_json.h"

namespace orvane::infra::database {
class Db;
}

namespace orvane::domain::library {

struct StartupRootFailure {
  std::uint32_t library_id = 0;
  std::string name;
  std::string path;  // the stored root in wire form
};

struct StartupRootWarning {
  std::uint32_t library_id = 0;
  std::string name;
  std::string path;  // the found root in wire form
  std::vector<std::string> missing;
};

struct StartupRootsReport {
  std::uint64_t resolved = 0;
  std::vector<StartupRootWarning> warnings;
  std::vector<StartupRootFailure> failed;
  bool cancelled = false;
};

// {"resolved", "warnings", "failed", "cancelled"} with the entries' keys in order.
json::Json startup_roots_report_json(const StartupRootsReport& report);

// The process-wide slot of the last report; empty until a matching ran.
void store_startup_report(StartupRootsReport report);
std::optional<StartupRootsReport> current_startup_report();
// One library's run: its old entries leave the stored report and the run's
// join it (resolved and cancelled stay); stored as is when the slot is empty.
void merge_startup_report(std::uint32_t library_id, const StartupRootsReport& run);

enum class RootCheckSetting { On, Off, Unset };

// "1" on, "0" off, anything else (or no row) unset; a database error is
// logged and reads as unset. Callers treat unset as on.
RootCheckSetting read_startup_root_check(infra::database::Db& db);

inline constexpr const char* kPortableRootCheckLocked = "ポータブル版では起動時のチェックを止められません";

// Stores the switch; refused in the portable edition.
Result<void, std::string> set_startup_root_check(infra::database::Db& db, bool portable, bool enabled);

// {"enabled", "locked"}: the portable edition is always on and locked.
json::Json startup_root_check_json(infra::database::Db& db, bool portable);

}  // namespace orvane::domain::library
