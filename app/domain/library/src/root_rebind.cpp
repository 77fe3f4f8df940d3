// Rebinding a library to a new root folder.
#include "domain_library/root_rebind.h"

#include <system_error>

#include "base/logging.h"
#include "database/catalogue_attempts.h"
#include "database/db.h"
#include "database/libraries.h"
#include "database/paths.h"
#include "database/root_resolver.h"
#include "domain_library/library_registration.h"
#include "domain_library/root_material.h"
#include "domain_library/scan_job.h"
#include "domain_library/scan_queue.h"
#include "domain_library/storage_roots.h"
#include "domain_search/root_identity.h"
#include "scan/scan_coordinator.h"

namespace orvane::domain::library {
namespace {

namespace dbs = infra::database;
using dbs::Connection;
using dbs::DbError;

constexpr std::string_view kLog = "orvane::startup_roots";

RebindOutcome refused(RebindStatus status) { return RebindOutcome{status, {}, {}}; }

// The library's recorded watch positions and folder references go: they
// describe the old folder.
Result<void, DbError> reset_watch_state(dbs::Db& db, const std::string& uuid) {
  return dbs::db::with_library_mut_existing(db, uuid, [](Connection& c) -> Result<void, DbError> {
    // The three tables are emptied in one transaction, so the watch state is not left half reset.
    auto tx = c.begin(dbs::TransactionKind::Deferred);
    if (!tx) return unexpected(DbError(tx.error()));
    if (auto r = c.execute_batch("DELETE FROM lib.usn_state; DELETE FROM lib.fsevents_state; DELETE FROM lib.dir_frns;");
        !r) {
      return unexpected(DbError(r.error()));
    }
    if (auto committed = tx->commit(); !committed) return unexpected(DbError(committed.error()));
    return {};
  });
}

// Points the library row at the new root, turns watching off and marks the source as attached. The
// file system id is looked up before the core connection is taken; without one the column is set
// to NULL. Returns the number of changed rows, which is 0 for an unknown id.
Result<std::int64_t, DbError> update_library_root_row(dbs::Db& db, std::uint32_t id, const std::string& root,
                                                      const std::string& display) {
  const auto fs_id = search::library_root_id_or_defer(root);
  return dbs::db::with_core_mut(db, [&](Connection& c) -> Result<std::int64_t, DbError> {
    auto st = c.prepare(
        "UPDATE libraries SET root_path = ?1, display_path = ?2, watch_enabled = 0, watch_off_by_program = 0, source_state = 'attached', "
        "root_fs_id = ?4 WHERE id = ?3");
    if (!st) return unexpected(DbError(st.error()));
    auto fs = fs_id ? st->bind(4, std::string_view(*fs_id)) : st->bind_null(4);
    for (auto b : {st->bind(1, std::string_view(root)), st->bind(2, std::string_view(display)),
                   st->bind(3, static_cast<std::int64_t>(id)), fs}) {
      if (!b) return unexpected(DbError(b.error()));
    }
    if (auto ran = st->execute(); !ran) return unexpected(DbError(ran.error()));
    return c.changes();
  });
}

// How well the library's sampled files and top folders are found under `root`.
Result<MaterialMatch, std::string> evaluate_library_at(dbs::Db& db, const std::string& uuid,
                                                       const std::filesystem::path& root) {
  auto material = load_match_material(db, uuid, true);
  if (!material) {
    if (material.error().open_failed) return unexpected("ライブラリの照合素材を開けません: " + material.error().text);
    return unexpected(material.error().text);
  }
  return evaluate_material_at(root, *material);
}

// Carries one rebind attempt. The destructor releases the scan claim first and then wakes the
// analysis, so each return from run, refusals and errors included, does whichever of the two its
// flags call for. ctx_ is a reference, so the context must outlive the object.
class Rebind {
 public:
  Rebind(const RebindContext& ctx, std::uint32_t id) : ctx_(ctx), id_(id) {}
  ~Rebind() {
    if (claimed_) ctx_.coordinator->release_library_scan(id_);
    if (started_ && ctx_.wake_analysis) ctx_.wake_analysis();
  }
  Result<RebindOutcome, std::string> run(const std::string& new_root);

 private:
  bool queued() {
    if (!ctx_.queue) return false;
    return ctx_.queue->lock()->holds(id_);
  }

  const RebindContext& ctx_;
  const std::uint32_t id_;
  bool claimed_ = false;
  bool started_ = false;  // past the shutdown check: the end wakes the analysis
};

// Works in two halves. The checks come first and leave the library's records as they were, whether
// they refuse or fail. Then the catalogue, the core row, the resolver, the cache and the index are
// changed in that order. Failures reported after the core row is written are logged and not
// returned, since the new root is already stored.
Result<RebindOutcome, std::string> Rebind::run(const std::string& new_root) {
  dbs::Db& db = *ctx_.db;
  if (!ctx_.coordinator) return unexpected(std::string("アプリの終了処理中のためライブラリの場所を変更できません"));
  started_ = true;
  // A scan that is waiting or running refuses the rebind. claimed_ is set only after the claim
  // succeeds, so the destructor does not release a claim held by someone else.
  if (queued() || !ctx_.coordinator->claim_library_scan(id_)) return refused(RebindStatus::ScanBusy);
  claimed_ = true;

  auto rows = dbs::load_libraries_by_ids(db, {id_});
  if (!rows) return unexpected(rows.error().display());
  if (!rows->count(id_)) return unexpected(std::string("ライブラリが見つかりません"));
  // Points into rows, as name does, so rows has to stay alive and unchanged until the end of the
  // method.
  const std::string* uuid = &rows->at(id_).uuid;
  const std::string& name = rows->at(id_).display_name;
  std::error_code ec;
  // Fails for a path that does not exist. Later steps thus work on a resolved path, and two
  // spellings of one folder compare equal.
  const auto canonical = std::filesystem::canonical(new_root, ec);
  if (ec) return unexpected("フォルダを開けません: " + ec.message());
  if (!std::filesystem::is_directory(canonical, ec)) return unexpected(std::string("フォルダではありません"));
  // Applies only when there is a portable root; the new folder then has to lie on the same
  // storage.
  if (ctx_.portable_root && is_other_storage(*ctx_.portable_root, canonical, ctx_.mount_points)) {
    return refused(RebindStatus::OtherStorage);
  }
  auto overlap = classify_library_folder(db, canonical, id_);
  ORVANE_TRY(overlap);
  if (overlap->kind == FolderClass::Inside) return refused(RebindStatus::InsideLibrary);
  if (overlap->kind == FolderClass::Contains) return refused(RebindStatus::ContainsLibrary);

  auto match = evaluate_library_at(db, *uuid, canonical);
  ORVANE_TRY(match);
  // Partial is accepted: with half or more of the sample found the rebind goes ahead, and the rest
  // is reported in missing.
  if (match->verdict == MaterialVerdict::Mismatch) return refused(RebindStatus::Mismatch);

  // The catalogue's watch state is reset before core.db is written: a core.db
  // another program holds refuses the rebind before either is.
  if (auto free = dbs::try_core_first(db); !free) return unexpected(free.error().display());
  if (auto reset = reset_watch_state(db, *uuid); !reset) {
    return unexpected("ライブラリの監視状態を初期化できませんでした: " + reset.error().display());
  }
  const std::string root = dbs::path_to_display_string(canonical);
  // The row gets the canonical path as its root and the caller's own spelling as its display path.
  auto changed = update_library_root_row(db, id_, root, new_root);
  if (!changed) return unexpected(changed.error().display());
  if (*changed == 0) return unexpected(std::string("ライブラリが見つかりません"));
  // Reset again because positions for the old folder may have been recorded between the first
  // reset and the change of the row. A failure is only logged, as the root has already been
  // changed.
  if (auto again = reset_watch_state(db, *uuid); !again) {
    logging::record(logging::Level::Warn, kLog, "rebind 後のジャーナルカーソル再リセットに失敗",
                    {{"library_id", std::to_string(id_)}, {"error", again.error().display()}});
  }
  if (ctx_.portable_root) {
    dbs::set_library_root(db.root_resolver(), *uuid, root);
    std::optional<std::string> relative;
    // Only a full match gets a relative path for the cache. A partial one passes the empty value,
    // in line with run_startup_root_matching, which drops the entry of a partial root.
    if (match->verdict == MaterialVerdict::Full) {
      relative = relative_root_path(*ctx_.portable_root, canonical, ctx_.mount_points);
    }
    if (ctx_.update_root_cache) ctx_.update_root_cache(*uuid, relative);
  }
  if (ctx_.index) {
    if (auto rebuilt = ctx_.index->rebuild_and_swap(); !rebuilt) {
      logging::record(logging::Level::Warn, kLog, "rebind 後の索引再構築に失敗 (folder ソートキーは次の rebuild まで旧パス)",
                      {{"error", rebuilt.error()}});
    }
  }
  RebindOutcome out;
  out.missing = match->missing;
  out.status = out.missing.empty() ? RebindStatus::AdoptedFull : RebindStatus::AdoptedPartial;
  out.path = path_wire_form(canonical, ctx_.mount_points);
  logging::record(logging::Level::Info, kLog, "ライブラリルートを選び直しました",
                  {{"library", name}, {"root", root}, {"partial", out.missing.empty() ? "false" : "true"}});
  return out;
}

}  // namespace

// The switch has no default case, so a compiler can warn when a new status lacks a name. The last
// return covers a value outside the enum.
std::string_view rebind_status_name(RebindStatus status) {
  switch (status) {
    case RebindStatus::AdoptedFull: return "adopted-full";
    case RebindStatus::AdoptedPartial: return "adopted-partial";
    case RebindStatus::OtherStorage: return "other-storage";
    case RebindStatus::InsideLibrary: return "inside-library";
    case RebindStatus::ContainsLibrary: return "contains-library";
    case RebindStatus::Mismatch: return "mismatch";
    case RebindStatus::ScanBusy: return "scan-busy";
  }
  return "mismatch";
}

json::Json rebind_outcome_json(const RebindOutcome& outcome) {
  json::Json out = json::Json::object();
  out["status"] = rebind_status_name(outcome.status);
  out["missing"] = outcome.missing;
  out["path"] = outcome.path;
  return out;
}

Result<RebindOutcome, std::string> rebind_root(const RebindContext& context, std::uint32_t library_id,
                                               const std::string& new_root) {
  return Rebind(context, library_id).run(new_root);
}

}  // namespace orvane::domain::library
