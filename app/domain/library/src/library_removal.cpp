// Deleting one library and clearing every library.
#include "domain_library/library_removal.h"

#include <system_error>

#include "base/logging.h"
#include "database/db.h"
#include "database/full_scan.h"
#include "database/libraries.h"
#include "domain_library/library_rows.h"
#include "domain_library/scan_job.h"
#include "domain_library/scan_queue.h"
#include "scan/library_mutation.h"
#include "scan/root_presence.h"
#include "scan/scan_coordinator.h"
#include "search_index/state.h"

namespace orvane::domain::library {
namespace {

namespace dbs = infra::database;
using dbs::Connection;
using dbs::DbError;
using logging::Level;

constexpr std::string_view kLog = "orvane::commands::library";

// Runs one statement with at most one parameter, always bound as ?1. If both id and text are
// given, id is used and text ignored.
Result<void, DbError> run(Connection& c, std::string_view sql, std::optional<std::int64_t> id = std::nullopt,
                          std::optional<std::string_view> text = std::nullopt) {
  auto st = c.prepare(sql);
  if (!st) return unexpected(DbError(st.error()));
  if (id) {
    if (auto b = st->bind(1, *id); !b) return unexpected(DbError(b.error()));
  } else if (text) {
    if (auto b = st->bind(1, *text); !b) return unexpected(DbError(b.error()));
  }
  if (auto ran = st->execute(); !ran) return unexpected(DbError(ran.error()));
  return {};
}

// Runs `body` in one transaction on the core connection.
template <typename Body>
Result<void, DbError> in_core_transaction(dbs::Db& db, Body&& body) {
  return dbs::db::with_core_mut(db, [&](Connection& c) -> Result<void, DbError> {
    // Deferred takes no lock until the first statement needs one, so the body should not rely on
    // being alone from the start.
    auto tx = c.begin(dbs::TransactionKind::Deferred);
    if (!tx) return unexpected(DbError(tx.error()));
    // An error from the body leaves before the commit, so its changes are not kept.
    if (auto done = body(c); !done) return done;
    if (auto committed = tx->commit(); !committed) return unexpected(DbError(committed.error()));
    return {};
  });
}

void announce(const RemovalContext& ctx) {
  if (ctx.data_changed) ctx.data_changed(all_data_domains());
}

// Gives the coordinator's flag back on every way out of a clear.
struct ClearingFlag {
  infra::scan::ScanCoordinator& coordinator;
  ~ClearingFlag() { coordinator.set_clearing(false); }
};

}  // namespace

// Built once on first use and shared afterwards; the returned reference stays valid until the
// program ends.
const std::vector<std::string>& all_data_domains() {
  static const std::vector<std::string> domains{"libraries", "tags", "collections", "check", "history"};
  return domains;
}

// Claims the library, deletes its rows in one transaction, then tidies up what lies outside it. Up
// to the commit a failure is returned; afterwards the deletion stands, so later trouble is at most
// logged and the result is success.
Result<void, std::string> delete_library(const RemovalContext& ctx, std::uint32_t library_id) {
  dbs::Db& db = *ctx.db;
  // The claim is the same one a scan takes, so a deletion and a scan of one library cannot
  // overlap.
  if (!ctx.coordinator->claim_library_scan(library_id)) return unexpected(std::string(kLibraryBusyText));
  // Declared only after the claim succeeded; otherwise the destructor would release a claim that
  // someone else holds. It covers every return below.
  struct Release {
    infra::scan::ScanCoordinator& c;
    std::uint32_t id;
    ~Release() { c.release_library_scan(id); }
  } release{*ctx.coordinator, library_id};

  // The uuid has to be read before the rows go, as the later steps need it and the row that holds
  // it is deleted.
  auto uuid = dbs::require_library_uuid(db, library_id);
  if (!uuid) return unexpected(uuid.error().display());
  dbs::evict_library_connection(db, *uuid);
  auto removed = in_core_transaction(db, [&](Connection& c) { return delete_library_rows(c, library_id, *uuid); });
  if (!removed) return unexpected(removed.error().display());

  if (ctx.presence) ctx.presence->clear_presence_mark(library_id);
  // The features are in another database, outside the transaction above, so a failure here cannot
  // bring the library back.
  if (auto features = dbs::delete_library_audio_features(db, *uuid); !features) {
    logging::record(Level::Warn, kLog, "似た音埋め込みの削除に失敗 (孤児として残存)",
                    {{"library_id", std::to_string(library_id)}, {"error", features.error().display()}});
  }
  if (ctx.forget_similarity) ctx.forget_similarity(library_id, *uuid);
  if (ctx.shrink_analysis) ctx.shrink_analysis();
  // The folder is not deleted here but queued by uuid.
  if (ctx.dir_removals) ctx.dir_removals->enqueue(*uuid);
  // The id is entered before the worker is woken, so that the worker's pass finds it.
  if (ctx.pending_deletions) ctx.pending_deletions->insert(library_id);
  if (ctx.kick_mutation_worker) ctx.kick_mutation_worker();
  announce(ctx);
  return {};
}

// Empties the catalogue, the library files, the audio features and the search index, in that
// order. An error can therefore come back after the catalogue was emptied, for instance when the
// index rebuild fails; it does not mean that nothing changed.
Result<void, std::string> clear_database(const RemovalContext& ctx) {
  dbs::Db& db = *ctx.db;
  if (!ctx.coordinator->begin_clearing_if_idle()) return unexpected(std::string(kClearBusyText));
  // Created only after the coordinator agreed, so a refused clear does not reset a flag set by
  // another one.
  ClearingFlag flag{*ctx.coordinator};

  if (ctx.queue) {
    std::deque<ScanJob> waiting;
    {
      auto state = ctx.queue->lock();
      // Takes the jobs out under the lock and reports them after it is released, so the queue is
      // not blocked while progress is sent.
      waiting.swap(state->jobs);
    }
    for (const auto& job : waiting) {
      scan_progress_payload(job.progress, phase_record(job.library_id, ScanPhase::Cancelled));
    }
  }

  // No index rebuild may read the catalogue while it is being emptied.
  std::optional<PoisonableMutex<int>::Guard> rebuild_lock;
  if (ctx.index_state) {
    auto locked = ctx.index_state->lock_rebuild();
    ORVANE_TRY(locked);
    rebuild_lock.emplace(std::move(*locked));
  }
  // Library connections are closed before their files under libs/ are removed further down.
  dbs::clear_library_connections(db);
  // Collected inside the transaction because the rows are gone afterwards; the ids hide old search
  // results if the rebuild fails, and the pairs go to forget_all_similarity.
  std::vector<std::uint32_t> cleared;
  std::vector<std::pair<std::uint32_t, std::string>> cleared_libraries;
  auto emptied = in_core_transaction(db, [&](Connection& c) -> Result<void, DbError> {
    auto ids = c.prepare("SELECT id, uuid FROM libraries");
    if (!ids) return unexpected(DbError(ids.error()));
    for (;;) {
      auto more = ids->step();
      if (!more) return unexpected(DbError(more.error()));
      if (!*more) break;
      auto id = ids->get_u32(0);
      if (!id) return unexpected(DbError(id.error()));
      auto uuid = ids->get_text(1);
      if (!uuid) return unexpected(DbError(uuid.error()));
      cleared.push_back(*id);
      cleared_libraries.emplace_back(*id, std::string(*uuid));
    }
    // The order matters for folders that refer to one another: the parent links are set to NULL
    // first, so no folder row still points at one being deleted.
    for (std::string_view sql : {"DELETE FROM libraries", "DELETE FROM list_items", "DELETE FROM file_scan_gens",
                                 "DELETE FROM library_full_scan", "UPDATE organizing_folders SET parent_folder_id = NULL",
                                 "DELETE FROM organizing_folders", "DELETE FROM library_sets",
                                 "DELETE FROM app_config WHERE key = 'active_library_set_uuid'"}) {
      if (auto r = run(c, sql); !r) return r;
    }
    return {};
  });
  if (!emptied) return unexpected(emptied.error().display());

  const auto libs = db.data_dir() / "libs";
  std::error_code ec;
  // Leftover files do not stop the clear, as no library row refers to them any more.
  if (std::filesystem::exists(libs, ec)) {
    if (auto removed = dbs::remove_folder_with_retry(libs)) {
      logging::record(Level::Warn, "orvane::domain::library",
                      "clear: libs/ の物理削除に失敗 (残骸が残ります。論理 clear は継続)",
                      {{"error", removed.message()}});
    }
  }
  // The empty folder has to be there again for later registrations, so failing to create it is an
  // error, unlike failing to remove the old one.
  std::filesystem::create_directories(libs, ec);
  if (ec) return unexpected("mkdir libs/: " + ec.message());
  // Rows and files are both dealt with, so the lock is given back here, before this function
  // starts its own rebuild.
  rebuild_lock.reset();

  // Logs its own line when it held marks.
  if (ctx.presence) ctx.presence->clear_all_presence_marks();
  auto features = dbs::db::with_analysis_mut(db, [](Connection& c) { return run(c, "DELETE FROM audio_features"); });
  if (!features) {
    logging::record(Level::Warn, kLog, "全埋め込みの削除に失敗 (孤児として残存)", {{"error", features.error().display()}});
  }
  if (ctx.forget_all_similarity) ctx.forget_all_similarity(cleared_libraries);
  if (ctx.shrink_analysis) ctx.shrink_analysis();

  if (ctx.index) {
    if (auto rebuilt = ctx.index->rebuild_and_swap(); !rebuilt) {
      // The catalogue is already empty: hide the old libraries from searches
      // until the mutation worker's pass has brought the index in line.
      if (ctx.pending_deletions) {
        for (std::uint32_t id : cleared) ctx.pending_deletions->insert(id);
      }
      if (ctx.kick_mutation_worker) ctx.kick_mutation_worker();
      announce(ctx);
      return unexpected(rebuilt.error());
    }
    // The rebuilt index is already in use, so a failed save is logged and the clear still
    // succeeds.
    if (auto saved = ctx.index->save_all_libraries(); !saved) {
      logging::record(Level::Warn, kLog, "clear 後の per-library save 失敗 (次回起動で binary load が古いまま)",
                      {{"error", saved.error()}});
    }
  }
  announce(ctx);
  return {};
}

}  // namespace orvane::domain::library
