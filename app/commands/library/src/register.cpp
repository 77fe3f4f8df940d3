// The dispatcher bodies of the library commands and the scan queue's worker.
#include "commands_library/register.h"

#include <map>
#include <thread>

#include "domain_library/shared_state.h"
#include "base/logging.h"
#include "base/named_thread.h"
#include "command_support.h"
#include "database/analysis_shrink.h"
#include "database/db.h"
#include "database/libraries.h"
#include "database/write_gate.h"
#include "domain_change_events/data_changed.h"
#include "domain_library/file_detail.h"
#include "domain_library/library_listing.h"
#include "domain_library/library_registration.h"
#include "domain_library/library_removal.h"
#include "domain_library/scan_job.h"
#include "domain_library/scan_requests.h"
#include "domain_library/storage_roots.h"
#include "domain_mutation/node_gone.h"
#include "domain_search/live_index.h"
#include "domain_scratch/scratch_file_row.h"
#include "domain_scratch/scratch_store.h"
#include "domain_segments/service.h"
#include "domain_similarity/lamp_counts.h"
#include "domain_similarity/removed_libraries.h"
#include "domain_similarity/worker_signal.h"
#include "platform/data_paths.h"
#include "scan/library_mutation.h"
#include "scan/root_presence.h"
#include "scan/scan_coordinator.h"
#include "scan_index_port.h"
#include "search_index/state.h"
#include "startup/background_threads.h"
#include "watch/held_libraries.h"

namespace orvane::commands::library {
// Both pointers use the aliasing constructor with an empty owner: they point at the registry and
// the host but have a use count of zero. Copies of this handle therefore extend no lifetime, and
// it must not be used once the owning handles are gone.
shell::AppHandle non_owning(const shell::AppHandle& app) {
  return shell::AppHandle(std::shared_ptr<shell::StateRegistry>(std::shared_ptr<void>(), &app.state()),
                          std::shared_ptr<shell::WindowHost>(std::shared_ptr<void>(), &app.host()));
}

namespace {

namespace dl = domain::library;
namespace dbs = infra::database;
namespace scan = infra::scan;
using json::Json;

// The request's channel: records go to the window that asked. A queued
// request is kept in the registry, so its channel must not own it.
dl::ProgressChannel progress_channel(const shell::AppHandle& owning, const std::string& window,
                                     const Json& channel) {
  // The window label and the channel value are copied into the callback, since the references
  // passed in end with the command while a queued scan may report much later. The returned bool
  // tells the scan whether the record could be emitted.
  return [app = non_owning(owning), window, channel](const Json& record) {
    Json payload = Json::object();
    payload["channel"] = channel;
    payload["payload"] = record;
    return app.emit_to(window, "orvane://progress", payload).has_value();
  };
}

}  // namespace

// Turns a result without a value into a reply: ORVANE_TRY hands an error back as it is, and
// success becomes JSON null.
Reply null_reply(Result<void, std::string> result) {
  ORVANE_TRY(result);
  return Json(nullptr);
}

// Order and duplicates are kept, so [3, 3, 7] gives {3, 3, 7}, and an empty array gives an empty
// list. A single element that isn't an unsigned 32-bit number refuses the whole argument, with the
// argument and command named in the error.
Result<std::vector<std::uint32_t>, std::string> library_ids_arg(const CommandContext& ctx, std::string_view key) {
  auto value = ctx.args.required<Json>(key);
  ORVANE_TRY(value);
  const std::string prefix = "invalid args `" + std::string(key) + "` for command `" + ctx.args.command() + "`: ";
  if (!value->is_array()) return unexpected(prefix + "invalid type: expected a sequence");
  std::vector<std::uint32_t> ids;
  for (const auto& v : *value) {
    auto id = json::as_u32(v);
    if (!id) return unexpected(prefix + id.error());
    ids.push_back(*id);
  }
  return ids;
}

void broadcast_data_changed(const shell::AppHandle& app, const std::vector<std::string>& domains) {
  // The one announcement of the program: the data epoch moves on and the
  // operation index follows before the windows hear of the change.
  domain::change_events::broadcast_data_changed(app, domain::change_events::data_domains_named(domains));
}

void wake_analysis(const shell::AppHandle& app) {
  // Without a registered signal there is no one to wake, and the call does nothing.
  if (auto signal = app.state().try_get<domain::similarity::SimilarityWorkerSignal>()) signal->wake();
}

namespace {

Reply scan_library_async(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto id, ctx.args.required<std::uint32_t>("libraryId"));
  ORVANE_TRY_ASSIGN(auto delete_on_cancel, ctx.args.required<bool>("deleteOnCancel"));
  ORVANE_TRY_ASSIGN(auto ucs_autotag, ctx.args.required<bool>("ucsAutotag"));
  ORVANE_TRY_ASSIGN(auto full_scan, ctx.args.optional<bool>("fullScan"));
  ORVANE_TRY_ASSIGN(auto confirm_removals, ctx.args.optional<bool>("confirmRemovals"));
  ORVANE_TRY_ASSIGN(auto channel, ctx.args.required<Json>("onProgress"));
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  ORVANE_TRY_ASSIGN(auto coordinator, ctx.args.state<scan::ScanCoordinator>("coordinator"));
  ORVANE_TRY_ASSIGN(auto queue, ctx.args.state<dl::ScanQueue>("queue"));
  // Refused before the request is built, so a library removed meanwhile puts nothing in the queue.
  ORVANE_TRY(domain::mutation::refuse_gone_node(*db, "library", id));
  // The fields are filled by position, and the flags are plain bools: swapping two of them would
  // still compile. Check the order against ScanRequest when a field is added. The two optional
  // flags count as false when the window leaves them out.
  dl::ScanRequest request{id, delete_on_cancel, ucs_autotag, full_scan.value_or(false),
                          progress_channel(ctx.app, ctx.window_label, channel),
                          confirm_removals.value_or(false)};
  return null_reply(dl::request_library_scan(*db, *coordinator, *queue, std::move(request)));
}

// Both states are optional here: a missing one is passed on as a null pointer instead of failing
// the command. The local shared pointers keep the objects alive until the list has been built.
Reply list_scan_busy_libraries(const CommandContext& ctx) {
  auto queue = ctx.app.state().try_get<dl::ScanQueue>();
  auto coordinator = ctx.app.state().try_get<scan::ScanCoordinator>();
  return Json(dl::list_scan_busy_libraries(queue.get(), coordinator.get()));
}

Reply cancel_scan(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto id, ctx.args.required<std::uint32_t>("libraryId"));
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  ORVANE_TRY_ASSIGN(auto coordinator, ctx.args.state<scan::ScanCoordinator>("coord"));
  ORVANE_TRY_ASSIGN(auto queue, ctx.args.state<dl::ScanQueue>("queue"));
  // The library must still exist for its scan to be cancelled through this command; otherwise the
  // caller gets the gone-node error and cancel_scan isn't reached.
  ORVANE_TRY(domain::mutation::refuse_gone_node(*db, "library", id));
  return null_reply(dl::cancel_scan(*db, coordinator.get(), *queue, id));
}

Reply list_unfinished_scans(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  ORVANE_TRY_ASSIGN(auto scans, dl::list_unfinished_scans(*db));
  // Starting from an array makes the reply [] when no scan is unfinished, so the front-end needs
  // no null case.
  Json out = Json::array();
  for (const auto& s : scans) {
    Json dto = Json::object();
    dto["libraryId"] = s.library_id;
    dto["initialRegistration"] = s.initial_registration;
    dto["fullScan"] = s.full_scan;
    dto["ucsAutotag"] = s.ucs_autotag;
    out.push_back(std::move(dto));
  }
  return out;
}

Reply register_library(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto name, ctx.args.required<std::string>("name"));
  ORVANE_TRY_ASSIGN(auto root, ctx.args.required<std::string>("rootPath"));
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  ORVANE_TRY_ASSIGN(auto coordinator, ctx.args.state<scan::ScanCoordinator>("coordinator"));
  ORVANE_TRY_ASSIGN(auto gate, ctx.args.state<dbs::WriteGate>("gate"));
  // Presence is optional, unlike the states above it, and reaches the registration as a null
  // pointer when it isn't registered.
  auto presence = ctx.app.state().try_get<scan::RootPresence>();
  // The hold needs a name: an unnamed temporary would let the gate go at the end of this
  // statement. As a local it covers the registration and the broadcast.
  auto hold = gate->shared();
  dl::RegistrationContext rc;
  rc.db = db.get();
  rc.coordinator = coordinator.get();
  rc.presence = presence.get();
  rc.portable_root = platform::detect_portable_root();
  // Mount points are read only in the portable edition; elsewhere the list stays empty.
  if (rc.portable_root) rc.mount_points = dl::read_mount_points();
  // A failed registration returns here, before the broadcast, so the windows aren't made to reload
  // for nothing.
  ORVANE_TRY_ASSIGN(auto registered, dl::register_library(rc, name, root));
  broadcast_data_changed(ctx.app, {"libraries"});
  return Json(registered.library_id);
}

Reply check_library_containment(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto path, ctx.args.required<std::string>("path"));
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  ORVANE_TRY_ASSIGN(auto found, dl::classify_library_folder(*db, path));
  Json dto = Json::object();
  // The four classes become the words the front-end reads. Only a folder without a conflict is
  // looked at further, because a conflict already decides the answer.
  switch (found.kind) {
    case dl::FolderClass::NotDir: dto["kind"] = "notdir"; break;
    case dl::FolderClass::Inside: dto["kind"] = "inside"; break;
    case dl::FolderClass::Contains: dto["kind"] = "contains"; break;
    case dl::FolderClass::NoConflict: {
      const auto& portable = platform::detect_portable_root();
      // Without a portable root the test stops at its first operand: the mount points aren't read
      // and the answer is "ok". With one, a folder outside the portable storage gives
      // "other-storage".
      bool other = portable && dl::is_outside_portable_storage(portable, path, dl::read_mount_points());
      dto["kind"] = other ? "other-storage" : "ok";
      break;
    }
  }
  // The name of the other library means something only for "inside" and "contains". The key is
  // still sent for the other kinds, with null.
  bool named = found.kind == dl::FolderClass::Inside || found.kind == dl::FolderClass::Contains;
  dto["otherName"] = named ? Json(found.other_name) : Json(nullptr);
  return dto;
}

Reply list_libraries(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  auto presence = ctx.app.state().try_get<scan::RootPresence>();
  std::function<bool(std::uint32_t)> missing;
  // The callback owns a reference to the presence state. Without that state `missing` stays an
  // empty function, which list_libraries is given as it is.
  if (presence) missing = [presence](std::uint32_t id) { return presence->is_marked_missing(id); };
  auto held = ctx.app.state().try_get<infra::watch::HeldLibraries>();
  return dl::list_libraries(*db, missing, held ? held->details() : infra::watch::HeldLibraries::Details{});
}

Reply get_folder_tree(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto id, ctx.args.required<std::uint32_t>("libraryId"));
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  ORVANE_TRY_ASSIGN(auto index_state, ctx.args.state<search_index::SearchIndexState>("indexState"));
  ORVANE_TRY(domain::mutation::refuse_gone_node(*db, "library", id));  // removed from another face meanwhile
  ORVANE_TRY_ASSIGN(auto folders, dl::load_library_folders(*db, id));
  std::map<std::string, std::string> colors;
  // For a path listed first with one colour and then with another, the second assignment replaces
  // the first. An insert would keep the first instead.
  for (const auto& [path, color] : folders.colors) colors[path] = color;  // a later row wins
  domain::search::LiveIndex index(*index_state);
  // One lease serves every directory look-up of the tree, so the lambda below must run while it is
  // held. It is declared after `index` and so released before it.
  ORVANE_TRY_ASSIGN(auto lease, index.read_lease());
  std::optional<std::string> failed;
  Json tree = dl::folder_tree_json(
      folders.tree,
      [&](const std::string& path) -> std::optional<std::uint32_t> {
        auto dir = index.dir_id_for_path(*lease, id, path);
        if (!dir) {
          // The callback can only return an id or nothing, so an error is kept outside it. The
          // first one is remembered, the walk goes on, and later errors don't overwrite it.
          if (!failed) failed = dir.error();
          return std::nullopt;
        }
        return *dir;
      },
      [&](const std::string& path) -> std::optional<std::string> {
        auto it = colors.find(path);
        if (it == colors.end()) return std::nullopt;
        return it->second;
      });
  // A tree built after a failed look-up lacks ids, so it is thrown away and the remembered error
  // is the reply.
  if (failed) return unexpected(*failed);
  return tree;
}

Reply get_file_detail(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto library_id, ctx.args.required<std::uint32_t>("libraryId"));
  ORVANE_TRY_ASSIGN(auto file_id, ctx.args.required<std::uint32_t>("fileId"));
  // Library id 0 is set aside for Scratch items and is handled before Db is asked for, so these
  // don't need it.
  if (library_id == 0) {
    // A Scratch item: its record and the metadata its import wrote.
    auto store = ctx.app.state().try_get<domain::scratch::ScratchStore>();
    // No Scratch store gives a null reply, not an error; a store that fails to give the detail is
    // an error.
    if (!store) return json::Json(nullptr);
    auto detail = domain::scratch::scratch_item_detail(*store, file_id);
    if (!detail) return unexpected(detail.error().display());
    // The dereferenced result is an lvalue, so without the move the JSON would be copied into the
    // reply.
    return std::move(*detail);
  }
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  return dl::get_file_detail(*db, library_id, file_id);
}

Reply resolve_file_scope(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto library_id, ctx.args.required<std::uint32_t>("libraryId"));
  // Read as 64 bits, where get_file_detail takes a 32-bit file id. The answer comes from the index
  // state alone, without Db.
  ORVANE_TRY_ASSIGN(auto file_id, ctx.args.required<std::uint64_t>("fileId"));
  ORVANE_TRY_ASSIGN(auto index_state, ctx.args.state<search_index::SearchIndexState>("indexState"));
  return dl::resolve_file_scope(*index_state, library_id, file_id);
}

// The removal's view of the registry; missing optional states skip their step.
struct RemovalStates {
  // These pointers own the states for the length of the command, while `context` holds bare
  // pointers to the same objects. Moving the struct is harmless because the objects themselves
  // stay where they are, but the context must not be used after the struct is gone.
  std::shared_ptr<dbs::Db> db;
  std::shared_ptr<scan::ScanCoordinator> coordinator;
  std::shared_ptr<scan::PendingDeletions> pending;
  std::shared_ptr<scan::PendingDirRemovals> dir_removals;
  std::shared_ptr<scan::RootPresence> presence;
  std::shared_ptr<dl::ScanQueue> queue;
  std::shared_ptr<dl::ScanIndexPort> index;
  std::shared_ptr<search_index::SearchIndexState> index_state;
  dl::RemovalContext context;
};

// The analysis lamp of a library a scan has just released.
void refresh_analysis_lamp(const shell::AppHandle& app, dbs::Db& db, std::uint32_t id,
                           const std::string& uuid) {
  auto similarity = app.state().try_get<domain::similarity::SimilarityState>();
  if (!similarity) return;
  auto libraries = dbs::load_library_roots(db);
  // The lamp is only a display, so a failed read is no error for the scan that has just finished.
  if (!libraries) return;  // the worker's next cycle shows the lamp
  for (const auto& library : *libraries) {
    // The rows are searched for the one id. A library that was removed, or whose root isn't known,
    // matches nothing and its lamp is left as it is.
    if (library.id != id || !library.root_path) continue;
    domain::similarity::LampContext lamp{
        db, *similarity, domain::similarity::process_absent_checker(),
        domain::similarity::process_lamp_book(), [app](const json::Json& payload) {
          return app.emit_all(domain::similarity::kProgressEvent, payload);
        }};
    domain::similarity::refresh_pending_counts(lamp, id, uuid, *library.root_path);
  }
}

// The background shrink after embeddings were deleted: one unnamed thread
// that nobody waits for.
void spawn_analysis_shrink(std::shared_ptr<dbs::Db> db) {
  // The thread's constructor throws when the system can't start a thread. Catching that here keeps
  // the removal that asked for the shrink from failing. The catch doesn't cover the thread's body,
  // which logs its own failure.
  try {
    // The captured pointer keeps Db alive until the shrink ends, however early the command
    // returns.
    std::thread([db] {
      if (auto shrunk = dbs::shrink_analysis_db(*db); !shrunk)
        logging::record(logging::Level::Warn, "orvane::commands::library", "analysis.db の縮小に失敗 (次回起動時に再試行)",
                        {{"error", shrunk.error().display()}});
    }).detach();
  } catch (const std::system_error& e) {
    logging::record(logging::Level::Warn, "orvane::commands::library", "analysis.db の縮小に失敗 (次回起動時に再試行)",
                    {{"error", e.what()}});
  }
}

// Only Db and the coordinator are required and return their error. The others are looked up with
// try_get and may be null in the context, so code using the context has to test them.
Result<RemovalStates, std::string> removal_states(const CommandContext& ctx) {
  RemovalStates s;
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  ORVANE_TRY_ASSIGN(auto coordinator, ctx.args.state<scan::ScanCoordinator>("coord"));
  const auto& reg = ctx.app.state();
  s.db = db;
  s.coordinator = coordinator;
  s.pending = reg.try_get<scan::PendingDeletions>();
  s.dir_removals = reg.try_get<scan::PendingDirRemovals>();
  s.presence = reg.try_get<scan::RootPresence>();
  s.queue = reg.try_get<dl::ScanQueue>();
  s.index = reg.try_get<dl::ScanIndexPort>();
  s.index_state = reg.try_get<search_index::SearchIndexState>();
  s.context.db = s.db.get();
  s.context.coordinator = s.coordinator.get();
  s.context.pending_deletions = s.pending.get();
  s.context.dir_removals = s.dir_removals.get();
  s.context.presence = s.presence.get();
  s.context.queue = s.queue.get();
  s.context.index = s.index.get();
  s.context.index_state = s.index_state.get();
  // The callback holds its own reference to Db and passes it on to the thread; a bare pointer
  // could outlive the command's states.
  s.context.shrink_analysis = [db] { spawn_analysis_shrink(db); };
  auto similarity = reg.try_get<domain::similarity::SimilarityState>();
  auto segments = reg.try_get<domain::segments::SegmentService>();
  // With neither state registered both callbacks stay empty. With just one, they are set, and the
  // similarity step inside tests its own pointer.
  if (similarity || segments) {
    // The similarity index forgets the library, and its cached similar
    // segments are purged (in the background).
    s.context.forget_similarity = [similarity, segments](std::uint32_t id, const std::string& uuid) {
      // The similarity side keys libraries by signed 32-bit ids, hence the cast; the lamp book
      // takes the id unsigned. The uuid goes along because the segments are purged by uuid, not by
      // id.
      if (similarity) domain::similarity::forget_library(*similarity, static_cast<std::int32_t>(id), uuid);
      domain::similarity::process_lamp_book().forget(id);
      domain::segments::spawn_segments_purge(
          segments, {domain::segments::SegmentPurgeRequest::Kind::Library, uuid, {}});
    };
    s.context.forget_all_similarity =
        [similarity, segments](const std::vector<std::pair<std::uint32_t, std::string>>& cleared) {
          if (similarity) {
            // The pairs are rebuilt with signed ids so that the similarity state forgets all the
            // libraries in one call, while the lamp book is cleared id by id.
            std::vector<std::pair<std::int32_t, std::string>> libraries;
            for (const auto& [id, uuid] : cleared)
              libraries.emplace_back(static_cast<std::int32_t>(id), uuid);
            domain::similarity::forget_all_libraries(*similarity, libraries);
          }
          for (const auto& [id, uuid] : cleared) domain::similarity::process_lamp_book().forget(id);
          // One purge of kind AllLibraries replaces a request per library, so it carries no uuid.
          domain::segments::spawn_segments_purge(
              segments, {domain::segments::SegmentPurgeRequest::Kind::AllLibraries, {}, {}});
        };
  }
  auto app = ctx.app;
  // The queue is looked up when the callback runs, not when it is made. If none is registered, the
  // kick does nothing.
  s.context.kick_mutation_worker = [app] {
    if (auto kick = app.state().try_get<domain::library::LibraryMutationQueue>()) kick->kick();
  };
  s.context.data_changed = [app](const std::vector<std::string>& domains) { broadcast_data_changed(app, domains); };
  return s;
}

Reply delete_library(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto id, ctx.args.required<std::uint32_t>("libraryId"));
  ORVANE_TRY_ASSIGN(auto gate, ctx.args.state<dbs::WriteGate>("gate"));
  ORVANE_TRY_ASSIGN(auto states, removal_states(ctx));
  // The states are gathered first, so a missing one is reported without waiting for the gate.
  // Being declared after `states`, the hold is also released before they are.
  auto hold = gate->shared();
  // Asked again under the gate: no holder of the exclusive side can remove the library between
  // this check and the deletion.
  ORVANE_TRY(domain::mutation::refuse_gone_node(*states.db, "library", id));
  return null_reply(dl::delete_library(states.context, id));
}

Reply clear_database(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto gate, ctx.args.state<dbs::WriteGate>("gate"));
  ORVANE_TRY_ASSIGN(auto states, removal_states(ctx));
  auto hold = gate->shared();
  // There is no gone-node check because no single library is named. Changes are announced through
  // the context's data_changed callback, not by this body.
  return null_reply(dl::clear_database(states.context));
}

// Each name is the key under which register_library_commands sets the body. A command function
// that isn't listed here gets no body in the dispatcher.
constexpr Body kBodies[] = {
    {"scan_library_async", scan_library_async},
    {"list_scan_busy_libraries", list_scan_busy_libraries},
    {"cancel_scan", cancel_scan},
    {"list_unfinished_scans", list_unfinished_scans},
    {"register_library", register_library},
    {"check_library_containment", check_library_containment},
    {"list_libraries", list_libraries},
    {"get_folder_tree", get_folder_tree},
    {"delete_library", delete_library},
    {"clear_database", clear_database},
    {"get_file_detail", get_file_detail},
    {"resolve_file_scope", resolve_file_scope},
};

// What the scan job works with, looked up once when the worker starts.
struct WorkerStates {
  // One instance is shared by the worker thread and its stop step. `host` holds bare pointers into
  // several of these states, so the owning pointers must live as long as the host does.
  std::shared_ptr<dbs::Db> db;
  std::shared_ptr<scan::ScanCoordinator> coordinator;
  std::shared_ptr<dbs::WriteGate> gate;
  std::shared_ptr<dl::ScanQueue> queue;
  std::shared_ptr<dl::ScanIndexPort> index;
  std::shared_ptr<scan::PendingResyncs> resyncs;
  dl::ScanJobHost host;
};

}  // namespace

// Has to run before the scan queue's worker is started, which fails without a registered
// ScanQueue. The port is itself kept in the registry, so it gets a handle that doesn't own the
// registry.
void manage_library_states(const shell::AppHandle& app) {
  app.state().manage(std::make_shared<dl::ScanQueue>());
  app.state().manage<dl::ScanIndexPort>(make_scan_index_port(non_owning(app)));
}

startup::WorkerStart scan_queue_worker() {
  // Building the WorkerStart starts nothing; the states are looked up when this function is
  // called, so they must be registered by then.
  return {"scan queue", [](const shell::AppHandle& owning) -> Result<void, std::string> {
            // The callbacks below end up in BackgroundThreads, which the registry keeps. Capturing
            // the owning handle in them would close an ownership cycle.
            const shell::AppHandle app = non_owning(owning);
            auto s = std::make_shared<WorkerStates>();
            const auto& reg = app.state();
            s->db = reg.try_get<dbs::Db>();
            s->coordinator = reg.try_get<scan::ScanCoordinator>();
            s->gate = reg.try_get<dbs::WriteGate>();
            s->queue = reg.try_get<dl::ScanQueue>();
            if (!s->db || !s->coordinator || !s->gate || !s->queue) {
              return unexpected(std::string("scan queue: Db, ScanCoordinator, WriteGate and ScanQueue must be registered"));
            }
            // The index port and the pending resyncs are optional: a missing one becomes a null
            // pointer in the host and doesn't keep the worker from starting.
            s->index = reg.try_get<dl::ScanIndexPort>();
            s->resyncs = reg.try_get<scan::PendingResyncs>();
            s->host.db = s->db.get();
            s->host.coordinator = s->coordinator;
            // Points at a gate that belongs to the WriteGate, which `s->gate` keeps alive.
            s->host.write_gate = &s->gate->fair_gate();
            s->host.queue = s->queue.get();
            s->host.index = s->index.get();
            s->host.resyncs = s->resyncs.get();
            s->host.kick_resyncs = [app] {
              if (auto kick = app.state().try_get<domain::library::LibraryMutationQueue>()) kick->kick();
            };
            s->host.refresh_watch = [app](std::uint32_t id) {
              auto control = app.state().try_get<domain::library::WatchControl>();
              if (!control) return;
              // A finished scan sends two messages in this order: the watcher reads its targets
              // again, then this one library is marked dirty.
              control->send(infra::watch::RefreshTargets{});
              control->send(infra::watch::MarkLibraryDirty{id, std::nullopt});
            };
            s->host.data_changed = [app](const std::vector<std::string>& domains) { broadcast_data_changed(app, domains); };
            s->host.wake_analysis = [app] {
              if (auto signal = app.state().try_get<domain::similarity::SimilarityWorkerSignal>()) signal->wake();
            };
            s->host.refresh_pending_counts = [app, db = s->db.get()](std::uint32_t id,
                                                                     const std::string& uuid) {
              refresh_analysis_lamp(app, *db, id, uuid);  // the job's state outlives its host
            };
            auto thread = NamedThread::spawn("scan-queue", [s] {
              // Both lambdas copy `s`, so the states last as long as the thread runs, even after
              // this start function has returned.
              s->queue->run_worker([s](dl::ScanJob& job) { dl::run_scan_job(s->host, job); });
            });
            if (!thread) return unexpected(thread.error().message);
            auto threads = reg.try_get<startup::BackgroundThreads>();
            if (!threads) return unexpected(std::string("scan queue: BackgroundThreads not registered"));
            // The thread is handed over together with its stop step, which holds a further
            // reference to the states, so the queue and the coordinator still exist when it is
            // called.
            threads->add("scan-queue", std::move(*thread), [s] {
              // A running scan stops between files; queued ones are left.
              if (auto running = s->queue->lock()->running) s->coordinator->request_scan_cancel(*running);
              s->queue->close();
            });
            return {};
          }};
}

void register_library_commands(commands::Dispatcher& dispatcher) {
  // The first element is spelled out as a span because kBodies is an array and the other elements
  // are spans; the list needs a single element type. A new command group must be added here as
  // well as declared in the shared header.
  for (auto group : {std::span<const Body>(kBodies), library_set_bodies(), library_settings_bodies(),
                     root_check_bodies(), organizing_folder_bodies(), rebind_bodies(),
                     root_job_bodies(), matching_bodies(), waveform_bodies()}) {
    for (const Body& body : group) dispatcher.set_body(body.name, body.run);
  }
}

}  // namespace orvane::commands::library
