// The start-up root check switch and the reports of the start-up checks.
#include "command_support.h"
#include "database/db.h"
#include "domain_library/startup_roots_report.h"
#include "platform/data_paths.h"
#include "scan/root_presence.h"
#include "startup/settings.h"

namespace orvane::commands::library {
namespace {

namespace dl = domain::library;
namespace dbs = infra::database;
using json::Json;

// Portable means exactly that a portable root is detected; the question is asked anew on each
// call, so no flag has to be kept in step.
bool portable_edition() { return platform::detect_portable_root().has_value(); }

// The edition travels with the value here and with the read in get_startup_root_check, so both
// calls must derive it the same way.
Reply set_startup_root_check(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto enabled, ctx.args.required<bool>("enabled"));
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  if (auto stored = dl::set_startup_root_check(*db, portable_edition(), enabled); !stored) {
    return unexpected(stored.error());
  }
  return Json(nullptr);
}

Reply get_startup_root_check(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  return dl::startup_root_check_json(*db, portable_edition());
}

// Needs no database: it hands out the report currently held, and null when there is none.
Reply get_startup_roots_report(const CommandContext&) {
  auto report = dl::current_startup_report();
  return report ? dl::startup_roots_report_json(*report) : Json(nullptr);
}

// Without a registered RootPresence the reply is an empty array, not an error, so the caller gets
// a success either way.
Reply get_startup_watched_libraries(const CommandContext& ctx) {
  if (!ctx.app.state().try_get<infra::scan::RootPresence>()) return Json::array();
  return Json(startup::libraries_watched_at_start());
}

constexpr Body kBodies[] = {
    {"set_startup_root_check", set_startup_root_check},
    {"get_startup_root_check", get_startup_root_check},
    {"get_startup_roots_report", get_startup_roots_report},
    {"get_startup_watched_libraries", get_startup_watched_libraries},
};

}  // namespace

// The table has static storage, so the returned span stays valid for the whole run.
std::span<const Body> root_check_bodies() { return kBodies; }

}  // namespace orvane::commands::library
