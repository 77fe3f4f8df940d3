/*
 * Works out, per library, how many files are held out of analysis because they are absent or wait
 * for a rescan, and sends those counts as progress events. park_unsynced_files compares them with
 * the last pair kept in the LampBook and decides whether there is an event at all;
 * report_library_counts and refresh_pending_counts call it with the book's lock held and emit the
 * result. The latter also announces how many files still wait for analysis.
 */
#include "domain_similarity/lamp_counts.h"

#include <algorithm>
#include <limits>
#include <set>

#include "base/logging.h"
#include "base/result.h"
#include "database/full_scan.h"
#include "domain_similarity/parked_rows.h"

namespace orvane::domain::similarity {
namespace {

namespace dbs = infra::database;
using logging::Level;
constexpr std::string_view kLog = "orvane::similarity";

// Clamps instead of wrapping: 4294967296 becomes 4294967295, not 0.
std::uint32_t saturate(std::uint64_t v) {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(v, std::numeric_limits<std::uint32_t>::max()));
}

// The absent files the catalogue still lists (the next rescan removes them);
// a failing look-up counts them all.
std::uint32_t absent_still_listed(LampContext& ctx, const std::string& uuid) {
  const auto ids = ctx.absent.cached(uuid);
  if (ids.empty()) return 0;
  auto listed = dbs::db::with_library(
      ctx.db, uuid, [&](dbs::Connection& c) -> Result<std::uint64_t, dbs::DbError> {
        ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT 1 FROM lib.files WHERE id = ?1"));
        std::uint64_t n = 0;
        for (std::int64_t id : ids) {
          // One prepared statement serves all ids, so it is reset before each new bind.
          stmt.reset();
          ORVANE_TRY(stmt.bind(1, id));
          ORVANE_TRY_ASSIGN(bool row, stmt.step());
          n += row ? 1 : 0;
        }
        return n;
      });
  if (listed) return saturate(*listed);
  logging::record(Level::Warn, kLog,
                  "見つからないファイルの確認に失敗 (控えの件数をそのまま使います)",
                  {{"library_uuid", uuid}, {"error", listed.error().display()}});
  return saturate(ids.size());
}

}  // namespace

// One book for the whole process, built on the first call and shared by all callers.
LampBook& process_lamp_book() {
  static LampBook book;
  return book;
}

// The caller must hold the book's lock, as the last pair is read and replaced here.
std::optional<ProgressPayload> park_unsynced_files(LampContext& ctx, std::uint32_t library_id,
                                                   const std::string& library_uuid,
                                                   bool full_update, std::uint32_t failed,
                                                   std::uint32_t decoder_missing) {
  const std::uint32_t absent = absent_still_listed(ctx, library_uuid);
  const std::uint32_t rescan =
      saturate(recount_rescan_needed(ctx.db, ctx.state, library_uuid).size());
  auto& last = ctx.book.last();
  std::pair<std::uint32_t, std::uint32_t> previous{0, 0};
  if (auto it = last.find(library_id); it != last.end()) previous = it->second;
  // A pair of zeros is erased rather than stored, so a library without an entry reads as {0, 0}.
  if (absent != 0 || rescan != 0) {
    last[library_id] = {absent, rescan};
  } else {
    last.erase(library_id);
  }
  // A full update still goes out once when the counts drop to zero, to clear the old ones: after
  // {2, 0}, counts of {0, 0} are sent, and the next such call returns nothing unless
  // decoder_missing is set. A counts-only update needs a changed pair.
  if (full_update) {
    if (absent == 0 && rescan == 0 && previous.first == 0 && previous.second == 0 && decoder_missing == 0)
      return std::nullopt;
  } else if (std::make_pair(absent, rescan) == previous) {
    return std::nullopt;
  }
  if (absent != 0 && absent != previous.first) {
    logging::record(
        Level::Info, kLog,
        "見つからないファイルを解析対象から外しています (失敗ではない。再スキャンで行ごと消えます)",
        {{"library_id", std::to_string(library_id)}, {"absent", std::to_string(absent)}});
  }
  if (rescan != 0 && rescan != previous.second) {
    logging::record(
        Level::Info, kLog,
        "ディスクと DB が食い違うファイルの解析を同期待ちにしています (再スキャン / watch の同期で "
        "DB が更新されると解析対象に戻ります)",
        {{"library_id", std::to_string(library_id)}, {"needs_rescan", std::to_string(rescan)}});
  }
  ProgressPayload update = ProgressPayload::cleared(library_id);
  update.failed = full_update ? failed : 0;
  update.decoder_missing = full_update ? decoder_missing : 0;
  update.absent = absent;
  update.needs_rescan = rescan;
  // A counts-only event carries 0 for failed and decoder_missing, and this flag tells it from a
  // full one.
  update.counts_only = !full_update;
  return update;
}

void report_library_counts(LampContext& ctx, std::uint32_t library_id,
                           const std::string& library_uuid, bool full_update,
                           std::uint32_t failed, std::uint32_t decoder_missing) {
  std::lock_guard lock(ctx.book.lock());
  auto update = park_unsynced_files(ctx, library_id, library_uuid, full_update, failed, decoder_missing);
  // The book has been brought up to date by now, even when there is no emitter.
  if (!update || !ctx.emit) return;
  if (auto sent = ctx.emit(ledgered_progress_json(ctx.book.ledger(), *update)); !sent) {
    logging::record(Level::Warn, kLog, "別枠件数の進捗イベントの emit に失敗",
                    {{"library_id", std::to_string(library_id)}, {"error", sent.error()}});
  }
}

void refresh_pending_counts(LampContext& ctx, std::uint32_t library_id,
                            const std::string& library_uuid, const std::string& library_root) {
  auto emit = [&](const ProgressPayload& p) {
    if (!ctx.emit) return;
    if (auto sent = ctx.emit(ledgered_progress_json(ctx.book.ledger(), p)); !sent) {
      logging::record(Level::Warn, kLog, "同期直後のランプ通知の emit に失敗",
                      {{"library_id", std::to_string(library_id)}, {"error", sent.error()}});
    }
  };
  auto candidates = dbs::collect_analysis_work(ctx.db, library_uuid, library_root);
  if (!candidates) {
    logging::record(
        Level::Warn, kLog, "解析待ち件数の列挙に失敗 (worker のサイクル開始時に復元されます)",
        {{"library_id", std::to_string(library_id)}, {"error", candidates.error().display()}});
    return;
  }
  const auto absent = ctx.absent.cached(library_uuid);
  const auto parked = recount_rescan_needed(ctx.db, ctx.state, library_uuid);
  std::uint64_t pending = 0;
  for (const auto& [file_id, work] : *candidates) {
    // A file in both sets is left out once: of 10 candidates with 2 absent and 3 parked, one of
    // them in both, 6 are pending.
    if (!absent.count(file_id) && !parked.count(file_id)) ++pending;
  }
  if (pending > 0) emit(ProgressPayload::pending_lamp(library_id, saturate(pending)));
  std::lock_guard lock(ctx.book.lock());
  if (auto update = park_unsynced_files(ctx, library_id, library_uuid, false, 0)) emit(*update);
}

}  // namespace orvane::domain::similarity
