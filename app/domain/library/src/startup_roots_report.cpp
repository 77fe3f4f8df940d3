// The root matching report slot and the start-up root check switch.
#include "domain_library/startup_roots_report.h"

#include <mutex>

#include "app_config.h"
#include "base/logging.h"
#include "database/db.h"

namespace orvane::domain::library {
namespace {

namespace dbs = infra::database;
using dbs::Connection;
using dbs::DbError;

// Keeps one process-wide report of the start-up root matching and reads or writes the setting that
// turns the check on. The report sits in a function-local static behind this mutex: storing
// replaces it, merging updates the rows of a single library, and readers get a copy. The setting
// lives in the core database, and the portable edition overrides it with a fixed, locked on state.
std::mutex& slot_mutex() {
  static std::mutex m;
  return m;
}
// Hands out a bare reference, so hold slot_mutex() for as long as it is used. Empty until a report
// is stored or merged.
std::optional<StartupRootsReport>& slot() {
  static std::optional<StartupRootsReport> report;
  return report;
}

json::Json entry_head(std::uint32_t id, const std::string& name, const std::string& path) {
  json::Json e = json::Json::object();
  e["libraryId"] = id;
  e["name"] = name;
  e["path"] = path;
  return e;
}

}  // namespace

json::Json startup_roots_report_json(const StartupRootsReport& report) {
  json::Json warnings = json::Json::array();
  for (const auto& w : report.warnings) {
    json::Json e = entry_head(w.library_id, w.name, w.path);
    e["missing"] = w.missing;
    warnings.push_back(std::move(e));
  }
  json::Json failed = json::Json::array();
  for (const auto& f : report.failed) failed.push_back(entry_head(f.library_id, f.name, f.path));
  json::Json out = json::Json::object();
  out["resolved"] = report.resolved;
  out["warnings"] = std::move(warnings);
  out["failed"] = std::move(failed);
  out["cancelled"] = report.cancelled;
  return out;
}

void store_startup_report(StartupRootsReport report) {
  std::lock_guard lock(slot_mutex());
  slot() = std::move(report);
}

// The copy is made under the lock, so the caller can read it freely while another thread merges.
std::optional<StartupRootsReport> current_startup_report() {
  std::lock_guard lock(slot_mutex());
  return slot();
}

// Replaces what the stored report says about one library. With warnings for 2 and 5 stored, a run
// for 5 that found nothing leaves only the one for 2. The resolved and cancelled values stay as
// stored, unless the slot was empty and the run is taken whole.
void merge_startup_report(std::uint32_t library_id, const StartupRootsReport& run) {
  std::lock_guard lock(slot_mutex());
  if (!slot()) {
    slot() = run;
    return;
  }
  auto& stored = *slot();
  // The old rows go before the new ones are appended, or a repeated check would list the library
  // twice.
  std::erase_if(stored.warnings, [&](const StartupRootWarning& w) { return w.library_id == library_id; });
  std::erase_if(stored.failed, [&](const StartupRootFailure& f) { return f.library_id == library_id; });
  stored.failed.insert(stored.failed.end(), run.failed.begin(), run.failed.end());
  stored.warnings.insert(stored.warnings.end(), run.warnings.begin(), run.warnings.end());
}

// Unset covers a failed read, a missing entry and text other than 1 or 0; startup_root_check_json
// shows it as enabled.
RootCheckSetting read_startup_root_check(dbs::Db& db) {
  auto value = dbs::db::with_core(db, [](Connection& c) { return read_app_config(c, "startup_root_check"); });
  if (!value) {
    logging::record(logging::Level::Warn, "orvane::commands::library",
                    "「起動時に自動チェックする」の設定を読めません (既定の ON で動きます)",
                    {{"error", value.error().display()}});
    return RootCheckSetting::Unset;
  }
  if (*value == "1") return RootCheckSetting::On;
  if (*value == "0") return RootCheckSetting::Off;
  return RootCheckSetting::Unset;
}

Result<void, std::string> set_startup_root_check(dbs::Db& db, bool portable, bool enabled) {
  // Refused before the database is touched, so a stored value survives unchanged.
  if (portable) return unexpected(std::string(kPortableRootCheckLocked));
  auto stored = dbs::db::with_core_mut(
      db, [&](Connection& c) { return write_app_config(c, "startup_root_check", enabled ? "1" : "0"); });
  if (!stored) return unexpected(stored.error().display());
  return {};
}

json::Json startup_root_check_json(dbs::Db& db, bool portable) {
  const RootCheckSetting setting = read_startup_root_check(db);
  json::Json out = json::Json::object();
  // Only a stored 0 outside the portable edition turns the check off.
  out["enabled"] = portable || setting != RootCheckSetting::Off;
  out["locked"] = portable;
  return out;
}

}  // namespace orvane::domain::library
