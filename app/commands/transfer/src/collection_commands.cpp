// The collection-file dialog's commands: export, the manifest and matching
// previews, the import, the dialog's preferences and the cancel button.
#include "collection_commands.h"

#include <exception>

#include "base/heap_release.h"
#include "commands_transfer/match_reply.h"
#include "database/db.h"
#include "database/write_gate.h"
#include "domain_change_events/data_changed.h"
#include "domain_mutation/node_gone.h"
#include "domain_transfer/collection_export.h"
#include "domain_transfer/collection_file.h"
#include "domain_transfer/collection_import.h"
#include "domain_transfer/root_search.h"
#include "domain_transfer/transfer_cancel.h"

namespace orvane::commands::transfer {
namespace {

namespace dt = domain::transfer;
namespace dbs = infra::database;
using json::Json;

// Command bodies for moving collections to and from a file: each unpacks its arguments, fetches
// shared state, calls one domain function and turns the outcome into a reply. Bad arguments return
// early through the TRY macros, before a job is begun. Match, import and export each begin a job
// on the shared CollectionIoJobs and hand the domain code a callback that polls the job's token,
// and the cancel command acts on that same shared object. Domain errors and exceptions both leave
// as error text, so neither escapes to the dispatcher from the long-running work.
constexpr std::string_view kPrefsKey = "collection_io_prefs";

// Reads a required array of ids, all or nothing: one bad element fails the whole call, so no
// caller works on part of a list. An empty array is accepted, and so are negative ids, which
// callers must handle themselves.
Result<std::vector<std::int32_t>, std::string> ids_arg(const CommandContext& ctx,
                                                       std::string_view key) {
  ORVANE_TRY_ASSIGN(auto value, ctx.args.required<Json>(key));
  const std::string prefix =
      "invalid args `" + std::string(key) + "` for command `" + ctx.args.command() + "`: ";
  if (!value.is_array()) return unexpected(prefix + "invalid type: expected a sequence");
  std::vector<std::int32_t> ids;
  for (const auto& v : value) {
    auto id = json::as_i64(v);
    // The error test comes first so that the value is read only when there is one. 2147483647
    // passes, while 2147483648 is "out of range"; a value that is no integer keeps the converter's
    // own message.
    if (!id || *id < INT32_MIN || *id > INT32_MAX)
      return unexpected(prefix + (id ? "out of range" : id.error()));
    ids.push_back(static_cast<std::int32_t>(*id));
  }
  return ids;
}

// Reads an optional array of strings and keeps two cases apart: no argument gives an empty
// optional, while [] gives a list with nothing in it. Merging them would lose what the caller
// said. The strings are not checked for uuid form here.
Result<std::optional<std::vector<std::string>>, std::string> uuids_arg(const CommandContext& ctx,
                                                                       std::string_view key) {
  ORVANE_TRY_ASSIGN(auto value, ctx.args.optional<Json>(key));
  if (!value) return std::optional<std::vector<std::string>>();
  const std::string prefix =
      "invalid args `" + std::string(key) + "` for command `" + ctx.args.command() + "`: ";
  if (!value->is_array()) return unexpected(prefix + "invalid type: expected a sequence");
  std::vector<std::string> uuids;
  for (const auto& v : *value) {
    if (!v.is_string()) return unexpected(prefix + "invalid type: expected a string");
    uuids.push_back(v.get<std::string>());
  }
  return std::optional<std::vector<std::string>>(std::move(uuids));
}

// Builds the import's reply. The key names are what the window reads, so renaming one here breaks
// it without a compile error.
Json counts_json(const dt::CollectionImportCounts& c) {
  Json out = Json::object();
  out["folderCount"] = c.folder_count;
  out["collectionCount"] = c.collection_count;
  out["itemCount"] = c.item_count;
  out["totalItemCount"] = c.total_item_count;
  out["skippedCollectionCount"] = c.skipped_collection_count;
  out["renamedCount"] = c.renamed_count;
  // Starts as an array so that "overLimit" is [] and not null when no collection went over the
  // limit.
  Json over = Json::array();
  for (const auto& o : c.over_limit) {
    Json entry = Json::object();
    entry["name"] = o.name;
    entry["count"] = o.count;
    over.push_back(std::move(entry));
  }
  out["overLimit"] = std::move(over);
  out["overwrittenFolderCount"] = c.overwritten_folder_count;
  out["overwrittenCollectionCount"] = c.overwritten_collection_count;
  out["skippedLockedCount"] = c.skipped_locked_count;
  out["skippedKindCount"] = c.skipped_kind_count;
  return out;
}

}  // namespace

// Unlike the other bodies this returns finished JSON text instead of a JSON value, so a large
// preview is not kept as a tree after the reply is written. The precision is parsed before the job
// begins, so an unknown one costs nothing.
Result<std::string, std::string> match_ovcol_body(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto path, ctx.args.required<std::string>("ovcolPath"));
  ORVANE_TRY_ASSIGN(auto precision_text, ctx.args.required<std::string>("precision"));
  auto precision = dt::parse_match_precision(precision_text);
  if (!precision) return unexpected(precision.error().display());
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  ORVANE_TRY_ASSIGN(auto jobs, ctx.args.state<CollectionIoJobs>("cancel"));
  // The job must stay in scope for the whole match: the callback below reads its token by
  // reference and must not outlive this call.
  auto job = jobs->begin();
  try {
    const dt::CancelToken& token = job.token();
    auto result =
        dt::run_collection_match(*db, path, *precision, [&token] { return token.cancelled(); });
    if (!result) return unexpected(result.error().display());
    // The dialog may be closed long before anything else runs: what the
    // reply passed through goes back to the system with it.
    return match_reply_text(std::move(*result), release_free_heap);
  } catch (const std::exception& e) {
    return unexpected("マッチングタスクの実行に失敗: " + std::string(e.what()));
  }
}

// Runs the import and replies with its counts. The order matters: arguments, then precision, then
// the target folder are checked before a job begins, so a refused request has changed nothing.
Reply import_collections_body(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto path, ctx.args.required<std::string>("ovcolPath"));
  ORVANE_TRY_ASSIGN(auto precision_text, ctx.args.required<std::string>("precision"));
  ORVANE_TRY_ASSIGN(auto inherit_colors, ctx.args.required<bool>("inheritColors"));
  ORVANE_TRY_ASSIGN(auto target, ctx.args.optional<std::uint32_t>("targetFolderId"));
  ORVANE_TRY_ASSIGN(auto overwrite, ctx.args.required<bool>("overwrite"));
  ORVANE_TRY_ASSIGN(auto selected, uuids_arg(ctx, "selectedUuids"));
  auto precision = dt::parse_match_precision(precision_text);
  if (!precision) return unexpected(precision.error().display());
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  // A target folder deleted since the dialog opened is refused by name of its kind. Without a
  // target there is nothing to look up and the check is skipped.
  if (target) ORVANE_TRY(domain::mutation::refuse_gone_node(*db, "collection_folder", *target));
  ORVANE_TRY_ASSIGN(auto jobs, ctx.args.state<CollectionIoJobs>("cancel"));
  // The gate is looked up with try_get, so it may be absent; the import then gets a null gate and
  // not an error.
  auto gate = ctx.app.state().try_get<dbs::WriteGate>();
  auto job = jobs->begin();
  try {
    const dt::CancelToken& token = job.token();
    dt::CollectionImportEnv env;
    // The environment borrows plain pointers. The locals db and gate own or hold what they point
    // to and must stay alive until the import returns.
    env.db = db.get();
    env.gate = gate.get();
    env.cancel = [&token] { return token.cancelled(); };
    dt::CollectionImportRequest request;
    request.ovcol = path;
    request.options.target_folder_id = target;
    request.options.inherit_colors = inherit_colors;
    request.options.overwrite = overwrite;
    request.options.precision = *precision;
    // Moved as an optional, so "no selection given" still differs from "nothing selected" when it
    // reaches the import.
    request.selected_uuids = std::move(selected);
    auto counts = dt::run_collection_import(env, request);
    if (!counts) return unexpected(counts.error().display());
    // Reached only when the import reported success, and before the reply is built, so other views
    // are told to reload the collections.
    domain::change_events::broadcast_data_changed(ctx.app,
                                                  {domain::change_events::DataDomain::Collections});
    return counts_json(*counts);
  } catch (const std::exception& e) {
    return unexpected("import タスクの実行に失敗: " + std::string(e.what()));
  }
}

// The text is the dialog's own: stored and given back byte for byte.
Reply save_collection_io_prefs_body(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto payload, ctx.args.required<std::string>("payload"));
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  auto saved = dbs::db::with_core_mut(*db, [&](dbs::Connection& c) -> Result<void, dbs::DbError> {
    // Replacing relies on key being unique in app_config: a second save then overwrites the first,
    // where otherwise rows would pile up and loading would pick one of them.
    auto st = c.prepare("INSERT OR REPLACE INTO app_config (key, value) VALUES (?1, ?2)");
    if (!st) return unexpected(dbs::DbError(st.error()));
    if (auto b = st->bind(1, kPrefsKey); !b) return unexpected(dbs::DbError(b.error()));
    // The view points into payload, which lives outside the lambda and so is still valid when the
    // statement executes.
    if (auto b = st->bind(2, std::string_view(payload)); !b)
      return unexpected(dbs::DbError(b.error()));
    if (auto done = st->execute(); !done) return unexpected(dbs::DbError(done.error()));
    return {};
  });
  if (!saved) return unexpected(saved.error().display());
  return Json(nullptr);
}

// Gives back the stored text as a JSON string, without parsing it. Null means nothing was ever
// stored under the key, which differs from stored empty text, returned as "".
Reply load_collection_io_prefs_body(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  auto loaded = dbs::db::with_core(
      *db, [&](dbs::Connection& c) -> Result<std::optional<std::string>, dbs::DbError> {
        auto st = c.prepare("SELECT value FROM app_config WHERE key = ?1");
        if (!st) return unexpected(dbs::DbError(st.error()));
        if (auto b = st->bind(1, kPrefsKey); !b) return unexpected(dbs::DbError(b.error()));
        auto row = st->step();
        if (!row) return unexpected(dbs::DbError(row.error()));
        // A step that succeeds without a row is the first-use case, not an error.
        if (!*row) return std::optional<std::string>();
        auto text = st->get_text(0);
        if (!text) return unexpected(dbs::DbError(text.error()));
        return std::optional<std::string>(std::move(*text));
      });
  if (!loaded) return unexpected(loaded.error().display());
  return *loaded ? Json(**loaded) : Json(nullptr);
}

// Writes the chosen folders and collections to a file and replies with totals. Both id lists are
// required, though either may be empty.
Reply export_collections_body(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto folders, ids_arg(ctx, "folderIds"));
  ORVANE_TRY_ASSIGN(auto collections, ids_arg(ctx, "collectionIds"));
  ORVANE_TRY_ASSIGN(auto dest, ctx.args.required<std::string>("destPath"));
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<infra::database::Db>("db"));
  // A ticked node deleted meanwhile is told, not left out of the file unsaid;
  // a negative id names no node the window shows and is ignored as before.
  for (const auto id : folders) {
    // The sign test must come before the cast: -1 would become 4294967295 and be reported as a
    // deleted folder.
    if (id >= 0) ORVANE_TRY(domain::mutation::refuse_gone_node(*db, "collection_folder", static_cast<std::uint32_t>(id)));
  }
  for (const auto id : collections) {
    if (id >= 0) ORVANE_TRY(domain::mutation::refuse_gone_node(*db, "collection", static_cast<std::uint32_t>(id)));
  }
  ORVANE_TRY_ASSIGN(auto jobs, ctx.args.state<CollectionIoJobs>("cancel"));
  auto job = jobs->begin();
  try {
    const dt::CancelToken& token = job.token();
    // The lists go on unfiltered, so the export also receives any negative ids that the checks
    // above passed over.
    auto done = dt::run_collection_export(*db, folders, collections, dest,
                                          [&token] { return token.cancelled(); });
    if (!done) return unexpected(done.error().display());
    Json out = Json::object();
    out["folderCount"] = done->folders;
    out["collectionCount"] = done->collections;
    out["itemCount"] = done->items;
    out["bytes"] = done->bytes;
    out["skippedItemCount"] = done->skipped;
    return out;
  } catch (const std::exception& e) {
    return unexpected("export タスクの実行に失敗: " + std::string(e.what()));
  }
}

// Reads only the file's manifest, so it needs neither the database nor a job, and the cancel
// command has no token to reach it by.
Reply read_ovcol_manifest_body(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto path, ctx.args.required<std::string>("ovcolPath"));
  try {
    auto m = dt::load_col_manifest(path);
    if (!m) return unexpected(m.error().display());
    Json out = Json::object();
    out["schemaVersion"] = m->schema_version;
    out["exportedAt"] = m->exported_at;
    out["sourceAppVersion"] = m->source_app_version;
    out["folderCount"] = m->folder_count;
    out["collectionCount"] = m->collection_count;
    out["itemCount"] = m->item_count;
    return out;
  } catch (const std::exception& e) {
    return unexpected("manifest 読込タスクの実行に失敗: " + std::string(e.what()));
  }
}

// Asks the shared jobs object to cancel and replies at once, without waiting for the running body
// to stop. That body notices when its domain function next polls the token, so the end of the work
// is seen in its own reply.
Reply cancel_collection_io_body(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto jobs, ctx.args.state<CollectionIoJobs>("cancel"));
  jobs->cancel();
  return Json(nullptr);
}

// Must use the same CollectionIoJobs state as the cancel command and the job bodies, or the reset
// would not touch the state they share.
Reply reset_collection_io_cancel_body(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto jobs, ctx.args.state<CollectionIoJobs>("cancel"));
  jobs->reset();
  return Json(nullptr);
}

}  // namespace orvane::commands::transfer
