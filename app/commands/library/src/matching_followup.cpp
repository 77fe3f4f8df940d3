// What follows a portable matching run.
#include "matching_followup.h"

#include <set>

#include "command_support.h"
#include "domain_library/shared_state.h"
#include "scan/root_cache.h"
#include "scan/root_presence.h"

namespace orvane::commands::library {
namespace {

namespace dbs = infra::database;

// The in-memory copy of library-roots.json follows the file the run wrote.
void reload_root_cache(const shell::AppHandle& app) {
  auto state = app.state().try_get<domain::library::RootCacheState>();
  if (!state) return;
  // The file is read before the lock is taken, so other users of the cache wait only for the
  // assignment.
  auto cache = infra::scan::load_root_cache(state->folder);
  *state->cache.lock_ignoring_poison() = std::move(cache);
}

}  // namespace

void after_matching(const shell::AppHandle& app, dbs::Db& db, bool resolved, std::optional<std::uint32_t> only) {
  reload_root_cache(app);
  if (resolved) {
    // The watcher is told before the presence check below, and a missing WatchControl just skips
    // the step.
    if (auto control = app.state().try_get<domain::library::WatchControl>()) control->send(infra::watch::RefreshTargets{});
    if (only) broadcast_data_changed(app, {"libraries"});
  }
  if (auto presence = app.state().try_get<infra::scan::RootPresence>()) {
    std::set<std::uint32_t> listed;
    // The set stays empty for a full run, which asks for mode All instead of Listed.
    if (only) listed.insert(*only);
    auto checked = infra::scan::collect_roots_for_probe(
        db, *presence, only ? infra::scan::PresenceCheckMode::Listed : infra::scan::PresenceCheckMode::All, listed, true);
    // A failed check is passed over silently. A single run that found its root and also changed a
    // mark sends "libraries" twice, once from each block.
    if (checked && checked->changed) {
      broadcast_data_changed(app, {"libraries"});
      wake_analysis(app);
    }
  }
}

}  // namespace orvane::commands::library
