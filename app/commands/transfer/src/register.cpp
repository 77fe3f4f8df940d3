// The dispatcher bodies of the transfer commands.
#include "commands_transfer/register.h"

#include <exception>

#include "collection_commands.h"
#include "database/db.h"
#include "database/paths.h"
#include "domain_mutation/node_gone.h"
#include "domain_similarity/worker_signal.h"
#include "domain_transfer/bundle_writer.h"
#include "domain_transfer/export_naming.h"
#include "domain_transfer/transfer_cancel.h"
#include "import_commands.h"
#include "scan/scan_coordinator.h"

namespace orvane::commands::transfer {
namespace {

namespace dt = domain::transfer;
namespace dbs = infra::database;
using json::Json;

// The arguments, the states and the check that the library still exists come before begin(), so a
// refused call starts no job. The bundle writer then reports progress through send and asks the
// job's token whether to stop.
Reply export_library_body(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto jobs, ctx.args.state<dt::LibraryIoJobs>("cancel"));
  ORVANE_TRY_ASSIGN(auto library_id, ctx.args.required<std::uint32_t>("libraryId"));
  ORVANE_TRY_ASSIGN(auto dest, ctx.args.required<std::string>("destPath"));
  ORVANE_TRY_ASSIGN(auto channel, ctx.args.required<Json>("onProgress"));
  ORVANE_TRY_ASSIGN(auto coordinator, ctx.args.state<infra::scan::ScanCoordinator>("coordinator"));
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  ORVANE_TRY(domain::mutation::refuse_gone_node(*db, "library", library_id));  // removed from another face meanwhile
  auto signal = ctx.app.state().try_get<domain::similarity::SimilarityWorkerSignal>();
  const std::string window = ctx.window_label;
  const shell::AppHandle& app = ctx.app;
  auto job = jobs->begin();
  try {
    dt::BundleExportContext context;
    context.db = db.get();
    context.coordinator = coordinator.get();
    // The shared pointer is captured by value, so the signal stays alive as long as the callback
    // does. Without a registered signal the callback is left unset.
    if (signal) context.signal_analysis = [signal] { signal->wake(); };
    // Counts bytes, so the numbers are 64 bits wide, unlike the 32-bit counts of the matching
    // progress. The captures by reference hold as long as write_library_bundle calls it only
    // before returning.
    auto send = [&](dt::ExportPhase phase, std::uint64_t processed, std::uint64_t total) {
      Json record = Json::object();
      record["phase"] = phase == dt::ExportPhase::Preparing ? "preparing" : "compressing";
      record["processedBytes"] = processed;
      record["totalBytes"] = total;
      Json payload = Json::object();
      payload["channel"] = channel;
      payload["payload"] = std::move(record);
      (void)app.emit_to(window, "orvane://progress", payload);  // undelivered: ignored
    };
    const dt::CancelToken& token = job.token();
    auto written = dt::write_library_bundle(context, library_id, dest, send,
                                            [&token] { return token.cancelled(); });
    if (!written) {
      // A busy library gets a fixed text, the other alternatives their own. An alternative added
      // to the variant has to be handled before the last std::get, which throws on a mismatch and
      // would end up in the catch below.
      const auto& v = written.error().v;
      if (std::holds_alternative<dt::LibraryBusy>(v))
        return unexpected(std::string(dt::kLibraryBusyText));
      if (auto* g = std::get_if<dt::GuardUnavailable>(&v)) return unexpected(g->error.display());
      return unexpected(std::get<dt::LibraryIoError>(v).display());
    }
    Json out = Json::object();
    out["fileCount"] = written->file_count;
    out["bytes"] = written->bytes;
    return out;
  } catch (const std::exception& e) {
    return unexpected("export タスクの実行に失敗: " + std::string(e.what()));
  }
}

// Only picks the .ovlib path; no bundle is written here. The name is read from the database rather
// than taken from the caller, while the stamp arrives ready-made.
Reply resolve_export_dest_body(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto library_id, ctx.args.required<std::uint32_t>("libraryId"));
  ORVANE_TRY_ASSIGN(auto dest_dir, ctx.args.required<std::string>("destDir"));
  ORVANE_TRY_ASSIGN(auto stamp, ctx.args.required<std::string>("stamp"));
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  ORVANE_TRY(domain::mutation::refuse_gone_node(*db, "library", library_id));
  auto name = dbs::db::with_core(*db, [&](dbs::Connection& c) -> Result<std::string, dbs::DbError> {
    auto st = c.prepare("SELECT display_name FROM libraries WHERE id = ?1");
    if (!st) return unexpected(dbs::DbError(st.error()));
    if (auto b = st->bind(1, std::int64_t{library_id}); !b)
      return unexpected(dbs::DbError(b.error()));
    auto row = st->step();
    if (!row) return unexpected(dbs::DbError(row.error()));
    // The library can vanish between refuse_gone_node and this query. A missing row is then an
    // error, since there is no name to build a path from.
    if (!*row) return unexpected(dbs::DbError(dbs::SqliteError::no_row()));
    auto text = st->get_text(0);
    if (!text) return unexpected(dbs::DbError(text.error()));
    return std::move(*text);
  });
  if (!name) return unexpected(name.error().display());
  auto path = dt::free_export_path(dest_dir, *name, stamp, {}, ".ovlib");
  if (!path) return unexpected(path.error().display());
  return Json(dbs::path_to_display_string(*path));
}

// The base name comes from the caller, so unlike the library variant this needs no database and
// checks no library.
Reply resolve_col_export_dest_body(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto dest_dir, ctx.args.required<std::string>("destDir"));
  ORVANE_TRY_ASSIGN(auto base_name, ctx.args.required<std::string>("baseName"));
  ORVANE_TRY_ASSIGN(auto stamp, ctx.args.required<std::string>("stamp"));
  auto path = dt::free_export_path(dest_dir, base_name, stamp, {}, ".ovcol");
  if (!path) return unexpected(path.error().display());
  return Json(dbs::path_to_display_string(*path));
}

// Export, import and matching begin their jobs on this same state and hand their workers a token
// check, so when a job stops depends on when its worker next asks.
Reply cancel_library_io_body(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto jobs, ctx.args.state<dt::LibraryIoJobs>("cancel"));
  jobs->cancel();
  return Json(nullptr);
}

// Resets the state the library jobs share; the collection jobs have their own state and command.
Reply reset_library_io_cancel_body(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto jobs, ctx.args.state<dt::LibraryIoJobs>("cancel"));
  jobs->reset();
  return Json(nullptr);
}

}  // namespace

// Has to run before the transfer commands are dispatched, as their bodies look these states up by
// type. CollectionIoJobs is a type of its own, so the two objects stay apart in that lookup.
void manage_transfer_states(const shell::AppHandle& app) {
  app.state().manage(std::make_shared<dt::LibraryIoJobs>());
  app.state().manage(std::make_shared<CollectionIoJobs>());
}

// The names are what callers send, so they cannot change on this side alone; predict_import_drops
// is also spelled out in its body's error texts.
void register_transfer_commands(commands::Dispatcher& dispatcher) {
  dispatcher.set_waiting_body("export_library", export_library_body);
  dispatcher.set_body("resolve_export_dest", resolve_export_dest_body);
  dispatcher.set_body("resolve_col_export_dest", resolve_col_export_dest_body);
  dispatcher.set_body("cancel_library_io", cancel_library_io_body);
  dispatcher.set_body("reset_library_io_cancel", reset_library_io_cancel_body);
  dispatcher.set_waiting_body("import_library", import_library_body);
  dispatcher.set_waiting_body("finalize_library_imports", finalize_library_imports_body);
  dispatcher.set_body("read_ovlib_manifest", read_ovlib_manifest_body);
  dispatcher.set_waiting_body("match_ovlib_root", match_ovlib_root_body);
  dispatcher.set_body("refresh_library_watch", refresh_library_watch_body);
  dispatcher.set_waiting_body("predict_import_drops", predict_import_drops_body);
  dispatcher.set_waiting_body("get_library_replacements", get_library_replacements_body);
  dispatcher.set_body("export_collections", export_collections_body);
  dispatcher.set_body("read_ovcol_manifest", read_ovcol_manifest_body);
  // This body returns finished text instead of Json, hence the separate setter.
  dispatcher.set_text_body("match_ovcol", match_ovcol_body, true);
  dispatcher.set_waiting_body("import_collections", import_collections_body);
  dispatcher.set_body("save_collection_io_prefs", save_collection_io_prefs_body);
  dispatcher.set_body("load_collection_io_prefs", load_collection_io_prefs_body);
  dispatcher.set_body("cancel_collection_io", cancel_collection_io_body);
  dispatcher.set_body("reset_collection_io_cancel", reset_collection_io_cancel_body);
}

}  // namespace orvane::commands::transfer
