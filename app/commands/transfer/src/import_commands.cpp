// The import dialog's commands: the bundle preview, the import itself and the
// search-index rebuild after a series of imports.
#include "import_commands.h"

#include <exception>

#include "domain_library/shared_state.h"
#include "base/logging.h"
#include "database/db.h"
#include "database/paths.h"
#include "database/write_gate.h"
#include "domain_change_events/data_changed.h"
#include "domain_change_events/op_index.h"
#include "domain_library/library_rows.h"
#include "domain_library/scan_job.h"
#include "domain_similarity/worker_signal.h"
#include "domain_transfer/bundle_reader.h"
#include "domain_transfer/drop_prediction.h"
#include "domain_transfer/library_import.h"
#include "domain_transfer/transfer_cancel.h"
#include "platform/data_paths.h"
#include "scan/root_presence.h"
#include "scan/scan_coordinator.h"
#include "watch/watcher_messages.h"

namespace orvane::commands::transfer {
namespace {

namespace dt = domain::transfer;
namespace dbs = infra::database;
namespace ce = domain::change_events;
using json::Json;

bool blank(const std::string& text) { return dt::trim_unicode_space(text).empty(); }

// Brings the in-memory index, and what follows from it, up to the imported rows. Without a
// registered index port both index steps are skipped, but the epoch, the op index and the
// similarity worker are still told. Both callers hold the coordinator's import state around it,
// from begin_import to end_import.
Result<void, std::string> rebuild_index_after_import(const shell::AppHandle& app) {
  auto index = app.state().try_get<domain::library::ScanIndexPort>();
  if (index) {
    // A failed rebuild returns before the epoch is bumped, so the change is not announced without
    // a rebuilt index.
    if (auto rebuilt = index->rebuild_and_swap(); !rebuilt) {
      return unexpected("検索インデックス再構築に失敗: " + rebuilt.error());
    }
  }
  ce::bump_data_epoch(app);
  ce::patch_op_index(app, {ce::DataDomain::Libraries, ce::DataDomain::Tags, ce::DataDomain::Collections,
                           ce::DataDomain::Check, ce::DataDomain::History});
  // Saving comes after the swap and its failure is only logged: the rebuilt index is already in
  // use, so the import still counts as done.
  if (index) {
    if (auto saved = index->save_all_libraries(); !saved) {
      logging::warn("orvane::commands::library_io",
                    "import 後の per-library save 失敗 (次回起動で binary load が古いまま) error={}", saved.error());
    }
  }
  if (auto signal = app.state().try_get<domain::similarity::SimilarityWorkerSignal>()) signal->wake();
  return {};
}

// Flattens the outcome and its nested replace result into one object. The optional replaced_name
// and replace_error become null when absent, so the reply has the same keys either way.
Json outcome_json(const dt::ImportOutcome& o) {
  const auto& r = o.replace;
  Json out = Json::object();
  out["libraryId"] = o.library_id;
  out["fileCount"] = o.file_count;
  out["totalInOvlib"] = o.total_in_ovlib;
  out["replaced"] = r.replaced_name ? Json(*r.replaced_name) : Json(nullptr);
  out["carriedItems"] = r.carried_items;
  out["droppedItems"] = r.dropped_items;
  out["droppedItemsOldMissing"] = r.dropped_items_old_missing;
  out["smartRepointed"] = r.smart_repointed;
  out["replaceFailed"] = r.replace_failed;
  out["replaceError"] = r.replace_error ? Json(*r.replace_error) : Json(nullptr);
  out["replaceCheckFailed"] = r.replace_check_failed;
  out["heldBusy"] = o.held_busy;
  out["tagsCarried"] = r.tags_carried;
  out["ratingsKept"] = r.ratings_kept;
  out["replacedIds"] = r.replaced_ids;
  return out;
}

Json older_copy_ids(const std::vector<dt::OlderCopy>& copies) {
  Json ids = Json::array();
  for (const auto& c : copies) ids.push_back(c.library_id);
  return ids;
}

}  // namespace

// Arguments and states are fetched before the job begins, so a call refused for one of them starts
// none. With finalize set the index is rebuilt in the same call; otherwise
// finalize_library_imports has to follow. Three bundles sent with finalize false and one finalize
// call at the end cost one rebuild instead of three.
Reply import_library_body(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto path, ctx.args.required<std::string>("ovlibPath"));
  ORVANE_TRY_ASSIGN(auto name, ctx.args.required<std::string>("displayName"));
  ORVANE_TRY_ASSIGN(auto search_root, ctx.args.required<std::string>("searchRoot"));
  ORVANE_TRY_ASSIGN(auto precision_text, ctx.args.required<std::string>("precision"));
  ORVANE_TRY_ASSIGN(auto finalize, ctx.args.required<bool>("finalize"));
  ORVANE_TRY_ASSIGN(auto exclude_missing, ctx.args.optional<bool>("excludeMissing"));
  ORVANE_TRY_ASSIGN(auto confirmed,
                      ctx.args.optional<std::vector<std::uint32_t>>("replaceLibraryIds"));
  auto precision = dt::parse_match_precision(precision_text);
  if (!precision) return unexpected(precision.error().display());
  // The portable edition searches its own storage, whatever the dialog sent.
  const auto& portable = platform::detect_portable_root();
  if (!portable && blank(search_root)) return unexpected(std::string("音源の検索場所を指定してください。"));
  ORVANE_TRY_ASSIGN(auto jobs, ctx.args.state<dt::LibraryIoJobs>("cancel"));
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  ORVANE_TRY_ASSIGN(auto coordinator, ctx.args.state<infra::scan::ScanCoordinator>("coordinator"));
  // Optional, unlike the states above: without a registered WriteGate the context gets a null
  // gate.
  auto gate = ctx.app.state().try_get<dbs::WriteGate>();
  // The job is declared outside the try block, so it outlasts the token reference and the cancel
  // callback taken from it below.
  auto job = jobs->begin();
  try {
    dt::ImportContext context;
    context.db = db.get();
    context.gate = gate.get();
    context.coordinator = coordinator.get();
    const dt::CancelToken& token = job.token();
    // Reads the token anew on each call, so a cancel can be seen while the import is running.
    context.cancel = [&token] { return token.cancelled(); };
    dt::ImportRequest request;
    request.bundle = path;
    request.display_name = name;
    request.search = dt::root_search_options(search_root, portable);  // used as sent, spaces included
    request.precision = *precision;
    request.exclude_missing = exclude_missing.value_or(false);
    request.confirmed_replacements = confirmed.value_or(std::vector<std::uint32_t>{});
    auto outcome = dt::run_library_import(context, request);
    ORVANE_TRY(outcome);
    auto presence = ctx.app.state().try_get<infra::scan::RootPresence>();
    // The presence mark is cleared only when held_busy is empty; an outcome with entries there
    // leaves the mark as it was.
    if (presence && outcome->held_busy.empty()) presence->clear_presence_mark(outcome->library_id);
    if (finalize) {
      if (!coordinator->begin_import()) return unexpected(std::string("DB クリア実行中は処理できません。完了を待ってください。"));
      auto rebuilt = rebuild_index_after_import(ctx.app);
      // Ended before the result is looked at, because ORVANE_TRY below returns on an error and
      // would otherwise leave the coordinator in its import state.
      coordinator->end_import();
      ORVANE_TRY(rebuilt);
    }
    return outcome_json(*outcome);
  } catch (const std::exception& e) {
    return unexpected("import タスクの実行に失敗: " + std::string(e.what()));
  }
}

// Does the one rebuild for imports that were sent with finalize false. It begins no job on
// LibraryIoJobs, so it has no token to ask about a cancel. If the coordinator declines, the text
// it put into refusal is the reply.
Reply finalize_library_imports_body(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto coordinator, ctx.args.state<infra::scan::ScanCoordinator>("coordinator"));
  try {
    std::string refusal;
    if (!coordinator->begin_import(&refusal, true)) return unexpected(refusal);
    auto rebuilt = rebuild_index_after_import(ctx.app);
    coordinator->end_import();
    ORVANE_TRY(rebuilt);
    return Json(nullptr);
  } catch (const std::exception& e) {
    return unexpected("finalize タスクの実行に失敗: " + std::string(e.what()));
  }
}

// Runs the matching under a job from the same LibraryIoJobs state as the import, sends progress to
// the calling window meanwhile and replies with the totals. It shares root_search_options and the
// precision parsing with the import, so both read the same dialog values alike.
Reply match_ovlib_root_body(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto path, ctx.args.required<std::string>("ovlibPath"));
  ORVANE_TRY_ASSIGN(auto search_root, ctx.args.required<std::string>("searchRoot"));
  ORVANE_TRY_ASSIGN(auto precision_text, ctx.args.required<std::string>("precision"));
  // Kept as raw Json: the value is not interpreted here, only copied into each progress payload so
  // that the receiver can tell which call it belongs to.
  ORVANE_TRY_ASSIGN(auto channel, ctx.args.required<Json>("onProgress"));
  auto precision = dt::parse_match_precision(precision_text);
  if (!precision) return unexpected(precision.error().display());
  ORVANE_TRY_ASSIGN(auto jobs, ctx.args.state<dt::LibraryIoJobs>("cancel"));
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  const std::string window = ctx.window_label;
  const shell::AppHandle& app = ctx.app;
  auto job = jobs->begin();
  try {
    const dt::CancelToken& token = job.token();
    // Captures by reference, which holds as long as run_match_ovlib_root calls it only before
    // returning. Item 3 of 10 in the matching phase goes out as phase "matching", processed 3,
    // total 10, beside the channel.
    auto send = [&](dt::MatchPhase phase, std::uint32_t processed, std::uint32_t total) {
      Json record = Json::object();
      record["phase"] = phase == dt::MatchPhase::Searching ? "searching" : "matching";
      record["processed"] = processed;
      record["total"] = total;
      Json payload = Json::object();
      payload["channel"] = channel;
      payload["payload"] = std::move(record);
      (void)app.emit_to(window, "orvane://progress", payload);  // undelivered: dropped
    };
    auto matched = dt::run_match_ovlib_root(*db, path,
                                            dt::root_search_options(search_root, platform::detect_portable_root()),
                                            *precision,
                                            [&token] { return token.cancelled(); }, send);
    if (!matched) return unexpected(matched.error().display());
    Json out = Json::object();
    out["matchedRoot"] = matched->root ? Json(dbs::path_to_display_string(*matched->root)) : Json(nullptr);
    out["total"] = matched->total;
    out["matched"] = matched->matched;
    out["missing"] = matched->missing;
    out["missingExamples"] = matched->examples;
    return out;
  } catch (const std::exception& e) {
    return unexpected("マッチングタスクの実行に失敗: " + std::string(e.what()));
  }
}

// The paths come in as raw Json and are checked by hand, so the error texts are spelled out here
// with the command name in them. One entry that is not a string refuses the whole list before the
// database is fetched; an empty array passes the checks.
Reply predict_import_drops_body(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto paths_arg, ctx.args.required<Json>("ovlibPaths"));
  ORVANE_TRY_ASSIGN(auto exclude_missing, ctx.args.required<bool>("excludeMissing"));
  std::vector<std::filesystem::path> paths;
  if (!paths_arg.is_array()) {
    return unexpected(std::string(
        "invalid args `ovlibPaths` for command `predict_import_drops`: expected a sequence"));
  }
  for (const auto& p : paths_arg) {
    if (!p.is_string()) {
      return unexpected(std::string(
          "invalid args `ovlibPaths` for command `predict_import_drops`: expected a string"));
    }
    paths.emplace_back(p.get<std::string>());
  }
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  try {
    // One object for each prediction, in the order predict_drops returned them; no path is sent
    // along to tell them apart.
    Json out = Json::array();
    for (const auto& p : dt::predict_drops(*db, paths, exclude_missing)) {
      Json entry = Json::object();
      entry["dropped"] = p.dropped;
      entry["droppedOldMissing"] = p.dropped_old_missing;
      entry["unknown"] = p.unknown;
      out.push_back(std::move(entry));
    }
    return out;
  } catch (const std::exception& e) {
    return unexpected("予告タスクの実行に失敗: " + std::string(e.what()));
  }
}

// Lists the recorded library replacements that still describe the catalogue, as pairs of old and
// new id. The records and the uuid lookups are read inside one with_core call, on the same
// connection.
Reply get_library_replacements_body(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  try {
    auto listed = dbs::db::with_core(*db, [&](dbs::Connection& c) -> Result<Json, dbs::DbError> {
      auto lookup = c.prepare("SELECT uuid FROM libraries WHERE id = ?1");
      if (!lookup) return unexpected(dbs::DbError(lookup.error()));
      auto records = domain::library::read_replacement_records(c);
      ORVANE_TRY(records);
      // The uuid now under `id`, or none.
      auto uuid_at = [&](std::uint32_t id) -> Result<std::optional<std::string>, dbs::DbError> {
        // The statement may have been stepped by the previous lookup, and SQLite refuses a new
        // binding until it is reset.
        lookup->reset();
        if (auto b = lookup->bind(1, std::int64_t{id}); !b)
          return unexpected(dbs::DbError(b.error()));
        auto row = lookup->step();
        if (!row) return unexpected(dbs::DbError(row.error()));
        if (!*row) return std::optional<std::string>();
        auto text = lookup->get_text(0);
        if (!text) return unexpected(dbs::DbError(text.error()));
        return std::optional<std::string>(std::move(*text));
      };
      Json out = Json::array();
      for (const auto& r : *records) {
        // An old id given to a library again, or a new id now of another
        // library, no longer describes the catalogue.
        auto old_now = uuid_at(r.old_id);
        ORVANE_TRY(old_now);
        if (*old_now) continue;
        auto new_now = uuid_at(r.new_id);
        ORVANE_TRY(new_now);
        // Only a different uuid drops the pair; a new id with no row keeps it. Take a record from
        // 3 to 7 with new_uuid A: a library under 3 skips it, B under 7 skips it, and A or nothing
        // under 7 lists oldId 3, newId 7.
        if (*new_now && **new_now != r.new_uuid) continue;
        Json pair = Json::object();
        pair["oldId"] = r.old_id;
        pair["newId"] = r.new_id;
        out.push_back(std::move(pair));
      }
      return out;
    });
    if (!listed) return unexpected(listed.error().display());
    return std::move(*listed);
  } catch (const std::exception& e) {
    return unexpected("置き換えの記録の読み込みに失敗: " + std::string(e.what()));
  }
}

// Only passes a message to the watcher. The reply is null either way, also when no WatchControl is
// registered.
Reply refresh_library_watch_body(const CommandContext& ctx) {
  if (auto control = ctx.app.state().try_get<domain::library::WatchControl>()) control->send(infra::watch::RefreshTargets{});
  return Json(nullptr);
}

// Reads the manifest for the preview and compares it with the catalogue twice: alreadyImportedAs
// names a single library with the same fingerprint or original uuid, replacesLibraryIds lists what
// list_older_copies finds. It begins no job and imports nothing.
Reply read_ovlib_manifest_body(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto path, ctx.args.required<std::string>("ovlibPath"));
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  try {
    auto manifest = dt::read_ovlib_bundle(path);
    if (!manifest) return unexpected(manifest.error().display());
    auto already = dbs::db::with_core(*db, [&](dbs::Connection& c) -> Result<Json, dbs::DbError> {
      // A fingerprint match sorts before one by uuid alone, since the comparison yields 1 or 0 and
      // the order is descending; LIMIT 1 then takes that name. If A matches by uuid only and B by
      // fingerprint, B is named. With ?1 null, just the uuid condition can match.
      auto st = c.prepare(
          "SELECT display_name FROM libraries\n             WHERE (?1 IS NOT NULL AND content_fingerprint = ?1) OR "
          "original_uuid = ?2\n             ORDER BY (content_fingerprint = ?1) DESC\n             LIMIT 1");
      if (!st) return unexpected(dbs::DbError(st.error()));
      // A manifest without a fingerprint has to bind NULL: an empty text would pass the IS NOT
      // NULL test and be compared as a value.
      auto b1 = manifest->content_fingerprint ? st->bind(1, std::string_view(*manifest->content_fingerprint))
                                              : st->bind_null(1);
      if (!b1) return unexpected(dbs::DbError(b1.error()));
      if (auto b2 = st->bind(2, std::string_view(manifest->original_uuid)); !b2) return unexpected(dbs::DbError(b2.error()));
      auto row = st->step();
      if (!row) return unexpected(dbs::DbError(row.error()));
      // No match is an ordinary answer, not an error: the null reaches the window as
      // alreadyImportedAs.
      if (!*row) return Json(nullptr);
      auto name = st->get_text(0);
      if (!name) return unexpected(dbs::DbError(name.error()));
      return Json(*name);
    });
    if (!already) return unexpected(already.error().display());
    auto older = dt::list_older_copies(*db, manifest->content_fingerprint, manifest->original_uuid);
    if (!older) return unexpected(older.error().display());
    Json out = Json::object();
    out["displayName"] = manifest->display_name;
    out["fileCount"] = manifest->file_count;
    out["waveformIncluded"] = manifest->waveform_included;
    out["tagsIncluded"] = manifest->tags_included;
    out["exportedAt"] = manifest->exported_at;
    out["sourceAppVersion"] = manifest->source_app_version;
    out["schemaVersion"] = manifest->schema_version;
    out["originalUuid"] = manifest->original_uuid;
    out["contentFingerprint"] = manifest->content_fingerprint ? Json(*manifest->content_fingerprint) : Json(nullptr);
    out["alreadyImportedAs"] = std::move(*already);
    // Every library the import would replace: what the window confirms and
    // sends back with the import.
    out["replacesLibraryIds"] = older_copy_ids(*older);
    return out;
  } catch (const std::exception& e) {
    return unexpected("manifest 読込タスクの実行に失敗: " + std::string(e.what()));
  }
}

}  // namespace orvane::commands::transfer
