// The collection-file dialog's commands: export, the manifest preview and the
// cancel button.
#include "collection_commands.h"

#include <exception>

#include "database/db.h"
#include "domain_transfer/collection_export.h"
#include "domain_transfer/collection_file.h"
#include "domain_transfer/transfer_cancel.h"

namespace orvane::commands::transfer {
namespace {

namespace dt = domain::transfer;
using json::Json;

#define TRANSFER_TRY_ASSIGN(var, expr)                        \
  auto var##_result = (expr);                                 \
  if (!var##_result) return unexpected(var##_result.error()); \
  auto var = std::move(*var##_result)

Result<std::vector<std::int32_t>, std::string> ids_arg(const CommandContext& ctx, std::string_view key) {
  TRANSFER_TRY_ASSIGN(value, ctx.args.required<Json>(key));
  const std::string prefix = "invalid args `" + std::string(key) + "` for command `" + ctx.args.command() + "`: ";
  if (!value.is_array()) return unexpected(prefix + "invalid type: expected a sequence");
  std::vector<std::int32_t> ids;
  for (const auto& v : value) {
    auto id = json::as_i64(v);
    if (!id || *id < INT32_MIN || *id > INT32_MAX) return unexpected(prefix + (id ? "out of range" : id.error()));
    ids.push_back(static_cast<std::int32_t>(*id));
  }
  return ids;
}

}  // namespace

Reply export_collections_body(const CommandContext& ctx) {
  TRANSFER_TRY_ASSIGN(folders, ids_arg(ctx, "folderIds"));
  TRANSFER_TRY_ASSIGN(collections, ids_arg(ctx, "collectionIds"));
  TRANSFER_TRY_ASSIGN(dest, ctx.args.required<std::string>("destPath"));
  TRANSFER_TRY_ASSIGN(db, ctx.args.state<infra::database::Db>("db"));
  TRANSFER_TRY_ASSIGN(jobs, ctx.args.state<CollectionIoJobs>("cancel"));
  auto job = jobs->begin();
  try {
    const dt::CancelToken& token = job.token();
    auto done = dt::run_collection_export(*db, folders, collections, dest, [&token] { return token.cancelled(); });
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

Reply read_ovcol_manifest_body(const CommandContext& ctx) {
  TRANSFER_TRY_ASSIGN(path, ctx.args.required<std::string>("ovcolPath"));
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

Reply cancel_collection_io_body(const CommandContext& ctx) {
  TRANSFER_TRY_ASSIGN(jobs, ctx.args.state<CollectionIoJobs>("cancel"));
  jobs->cancel_running();
  return Json(nullptr);
}

// Each job starts with a fresh token: there is nothing left over to clear.
Reply reset_collection_io_cancel_body(const CommandContext& ctx) {
  TRANSFER_TRY_ASSIGN(jobs, ctx.args.state<CollectionIoJobs>("cancel"));
  (void)jobs;
  return Json(nullptr);
}

}  // namespace orvane::commands::transfer
