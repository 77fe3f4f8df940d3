// Shared state and background workers of the second set-up stage.
#include "assembly/second_stage.h"

#include <chrono>

#include "analysis_worker.h"
#include "scratch_analysis_worker.h"
#include "app_events.h"
#include "mutation_index.h"
#include "domain_library/shared_state.h"
#include "base/logging.h"
#include "database/db.h"
#include "database/write_gate.h"
#include "platform/data_paths.h"
#include "scan/scan_coordinator.h"
#include "startup/background_threads.h"
#include "startup/flags.h"
#include "watch/library_watcher.h"
#include "watch/watch_settings.h"
#include "watcher_host.h"

namespace orvane::assembly {
namespace {

namespace dbs = infra::database;
namespace scan = infra::scan;
namespace watch = infra::watch;
using shell::AppHandle;

constexpr std::size_t kKickCapacity = 64;
constexpr std::size_t kPresenceWakeCapacity = 64;

template <typename T>
Result<std::shared_ptr<T>, std::string> need(const AppHandle& app) {
  if (auto v = app.state().try_get<T>()) return v;
  return unexpected("state not registered: " + shell::type_name_of(typeid(T)));
}

// Starts `body` as a named thread guarded against poisoned locks, and leaves
// it with BackgroundThreads, which runs `stop` and joins it at exit.
Result<void, std::string> spawn_worker(const AppHandle& app, const std::string& name,
                                       std::function<void()> body, std::function<void()> stop) {
  auto thread = NamedThread::spawn(name, [name, body = std::move(body)] { run_guarded(name, body); });
  if (!thread) return unexpected(thread.error().message);
  app.state().get<startup::BackgroundThreads>()->add(name, std::move(*thread), std::move(stop));
  return {};
}

std::uint64_t monotonic_ms() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

// --- library mutation worker ---------------------------------------------------

Result<void, std::string> start_mutation_worker(const AppHandle& app) {
  auto db = need<dbs::Db>(app);
  auto ops = need<SearchIndexOps>(app);
  ORVANE_TRY(db);
  ORVANE_TRY(ops);
  auto kicks = std::make_shared<scan::MutationKickChannel>(kKickCapacity);
  app.state().manage(std::make_shared<domain::library::LibraryMutationQueue>(kicks));

  struct Host {
    Host(std::shared_ptr<dbs::Db> d, std::shared_ptr<SearchIndexOps> ops, const AppHandle& app)
        : db(std::move(d)),
          deletions(app.state().get<scan::PendingDeletions>()),
          resyncs(app.state().get<scan::PendingResyncs>()),
          dir_removals(app.state().get<scan::PendingDirRemovals>()),
          index(make_mutation_index(std::move(ops))),
          host{deletions.get(), resyncs.get(), dir_removals.get(), db.get(), index.get(), db->data_dir() / "libs"} {}
    std::shared_ptr<dbs::Db> db;
    std::shared_ptr<scan::PendingDeletions> deletions;
    std::shared_ptr<scan::PendingResyncs> resyncs;
    std::shared_ptr<scan::PendingDirRemovals> dir_removals;
    std::unique_ptr<scan::MutationIndex> index;
    scan::MutationHost host;
  };
  auto h = std::make_shared<Host>(*db, *ops, app);
  return spawn_worker(
      app, "library-mutation", [h, kicks] { scan::run_library_mutation_worker(h->host, *kicks); },
      [kicks] { kicks->close(); });
}

// --- library watcher -------------------------------------------------------------

Result<void, std::string> start_library_watcher(const AppHandle& app) {
  auto db = need<dbs::Db>(app);
  auto ops = need<SearchIndexOps>(app);
  auto coordinator = need<scan::ScanCoordinator>(app);
  auto gate = need<dbs::WriteGate>(app);
  for (const auto* missing : {db ? nullptr : &db.error(), ops ? nullptr : &ops.error(),
                              coordinator ? nullptr : &coordinator.error(), gate ? nullptr : &gate.error()})
    if (missing) return unexpected(*missing);

  auto channel = std::make_shared<watch::WatcherChannel>(watch::kWatcherChannelCapacity);
  app.state().manage(std::make_shared<domain::library::WatchControl>(channel));
  // The command line hands the user's confirmation of a held removal to the watcher.
  app.state().manage(channel);
  auto host = std::make_shared<WatcherHost>(app, *db, *ops, *coordinator, *gate);
  // Status readers tell a held library from one that is kept up to date.
  host->context.held = std::make_shared<watch::HeldLibraries>();
  app.state().manage(host->context.held);
  auto body = [host, channel] {
    const auto settings = watch::WatcherSettings::from_env(watch::process_env());
    bool ever_started = false;
    watch::LibraryWatcher watcher(
        host->context, settings,
        watch::make_engine_registry(channel, host->journal, host->positions, settings.usn_poll_ms),
        ever_started);
    watch::run_library_watcher(watcher, *channel, monotonic_ms);
  };
  // At exit a running batch is cancelled, so the watcher stops between files.
  auto stop = [channel, coordinator = *coordinator] {
    for (std::uint32_t id : coordinator->busy_library_ids()) coordinator->request_scan_cancel(id);
    channel->close();
  };
  return spawn_worker(app, "library-watcher", std::move(body), std::move(stop));
}

// --- root presence -----------------------------------------------------------------

class AppPresenceHost final : public scan::PresenceHost {
 public:
  AppPresenceHost(AppHandle app, std::shared_ptr<dbs::Db> db, std::shared_ptr<domain::library::RootPresenceState> presence)
      : app_(std::move(app)), db_(std::move(db)), presence_(std::move(presence)) {}
  dbs::Db* db() override { return db_.get(); }
  scan::RootPresence* presence() override { return presence_.get(); }
  bool portable() override { return platform::detect_portable_root().has_value(); }
  bool read_startup_root_check() override {
    auto value = dbs::db::with_core(*db_, [](dbs::Connection& c) -> std::optional<std::string> {
      auto stmt = c.prepare("SELECT value FROM app_config WHERE key = 'startup_root_check'");
      if (!stmt) return std::nullopt;
      auto more = stmt->step();
      if (!more || !*more) return std::nullopt;
      auto text = stmt->get_text(0);
      return text ? std::optional<std::string>(*text) : std::nullopt;
    });
    return !(value && *value == "0");  // on unless switched off
  }
  // The analysis worker it would wake is not part of this build yet.
  // A root found gone or back: the watcher's own pass (once a minute) writes the
  // library's stored state, so it is asked now, or the list would show a
  // returned folder as missing until then.
  void notify_libraries_changed() override {
    if (auto control = app_.state().try_get<domain::library::WatchControl>()) control->send(infra::watch::RefreshTargets{});
    broadcast_data_changed(app_, {"libraries"});
  }
  Result<void, std::string> emit_startup_checked() override {
    return app_.emit_all("library-roots-startup-checked", nullptr);
  }

 private:
  AppHandle app_;
  std::shared_ptr<dbs::Db> db_;
  std::shared_ptr<domain::library::RootPresenceState> presence_;
};

Result<void, std::string> start_root_presence(const AppHandle& app) {
  auto db = need<dbs::Db>(app);
  ORVANE_TRY(db);
  auto wake = std::make_shared<scan::PresenceWakeChannel>(kPresenceWakeCapacity);
  auto presence = std::make_shared<domain::library::RootPresenceState>(std::make_shared<scan::RootProber>(), wake);
  app.state().manage(presence);
  auto host = std::make_shared<AppPresenceHost>(app, *db, app.state().get<domain::library::RootPresenceState>());
  return spawn_worker(
      app, "root-presence", [host, wake] { scan::run_presence_loop(*host, *wake); },
      [wake] { wake->close(); });
}

}  // namespace

void register_second_stage_state(const AppHandle& app) {
  auto& state = app.state();
  state.manage(std::make_shared<startup::BackgroundThreads>());
  state.manage(scan::ScanCoordinator::create());
  state.manage(std::make_shared<dbs::WriteGate>());
  state.manage(std::make_shared<scan::PendingDeletions>());
  state.manage(std::make_shared<scan::PendingDirRemovals>());
  state.manage(std::make_shared<scan::PendingResyncs>());
  if (auto db = state.try_get<dbs::Db>()) {
    state.manage(std::shared_ptr<dbs::RootResolverTable>(db, &db->root_resolver()));
    // A catalogue found damaged while the program runs leaves the list at once.
    dbs::on_catalogue_damaged(*db, [app](const std::string&) { broadcast_data_changed(app, {"libraries"}); });
  }
  auto cache = std::make_shared<domain::library::RootCacheState>();
  if (auto folder = platform::data_root_in_effect()) {
    cache->folder = *folder;
    if (auto guard = cache->cache.lock()) **guard = scan::load_root_cache(*folder);
  }
  state.manage(cache);

  // The hand-off after the start-up index is ready: the watcher reconciles
  // (a full differential scan of every watched library here) and the root
  // check runs.
  startup::set_handoff_targets(startup::HandoffTargets{
      [app] {
        if (auto control = app.state().try_get<domain::library::WatchControl>()) control->send(watch::StartReconcile{});
      },
      [app] {
        if (auto presence = app.state().try_get<domain::library::RootPresenceState>()) presence->wake_presence_loop();
      }});
}

std::vector<startup::WorkerStart> second_stage_workers() {
  return {{"library mutation worker", start_mutation_worker},
          {"library watcher", start_library_watcher},
          {"root presence", start_root_presence},
          analysis_worker(),
          scratch_analysis_worker()};
}

}  // namespace orvane::assembly
