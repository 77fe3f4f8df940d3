// The reservation lists and the mutation worker's pass: resyncs, incremental
// removal through the global meta, compose, and the fallback chain.
#include "scan/library_mutation.h"

#include <chrono>
#include <limits>

#include "base/logging.h"
#include "database/db.h"
#include "database/libraries.h"
#include "scan/scan_coordinator.h"

namespace orvane::infra::scan {
namespace {

using database::Connection;
using database::DbError;
namespace dbw = database::db;

constexpr std::string_view kLog = "orvane::domain::library_mutation";

void warn(std::string_view message, logging::Fields fields = {}) {
  logging::record(logging::Level::Warn, kLog, message, fields);
}

// Copies the whole table into memory inside one with_core call, so the later index work runs
// outside that call. The first column that fails to read ends the function with its error, and no
// partial list is returned.
Result<std::vector<IndexLibraryRow>, std::string> read_library_rows(database::Db& db) {
  auto rows = dbw::with_core(db, [](Connection& c) -> Result<std::vector<IndexLibraryRow>, DbError> {
    auto st = c.prepare("SELECT id, uuid, folder_index_state, root_path FROM libraries ORDER BY id");
    if (!st) return unexpected(DbError(st.error()));
    std::vector<IndexLibraryRow> out;
    for (;;) {
      auto step = st->step();
      if (!step) return unexpected(DbError(step.error()));
      if (!*step) break;
      auto id = st->get_u32(0);
      auto uuid = st->get_text(1);
      auto state = st->get_opt_text(2);
      auto root = st->get_opt_text(3);
      if (!id) return unexpected(DbError(id.error()));
      if (!uuid) return unexpected(DbError(uuid.error()));
      if (!state) return unexpected(DbError(state.error()));
      if (!root) return unexpected(DbError(root.error()));
      // A NULL state becomes the empty string, which falls through to 0 like every text other than
      // "ready" (1) and "error" (2).
      const std::string s = state->value_or("");
      out.push_back({*id, std::move(*uuid),
                     static_cast<std::uint8_t>(s == "ready" ? 1 : s == "error" ? 2 : 0),
                     root->value_or("")});
    }
    return out;
  });
  if (!rows) return unexpected(rows.error().display());
  return std::move(*rows);
}

// Rewrites only the global meta: the libraries still in the table, in id
// order, with their old file counts; deleted libraries drop out.
Result<void, std::string> sync_global_meta_after_removal(
    MutationIndex& index, const std::vector<IndexLibraryRow>& rows,
    std::chrono::steady_clock::time_point started) {
  // Loaded before anything is written, because the file counts of the surviving libraries are
  // taken from here and not counted again.
  auto old = index.load_global_meta();
  if (!old) return unexpected("global-meta 読込に失敗: " + old.error());
  GlobalMeta meta;
  std::uint32_t offset = 0;
  for (const auto& row : rows) {
    const GlobalMetaEntry* found = nullptr;
    for (const auto& e : old->libraries) {
      if (e.uuid == row.uuid) {
        found = &e;
        break;
      }
    }
    // Without an old entry the file count is unknown and every later offset would be wrong.
    // Returning here, before the orphan removal and the save, hands the job to the fallback with
    // the stored meta still untouched.
    if (!found) {
      return unexpected("増分 delete 不成立: library " + std::to_string(row.id) + " (" + row.uuid +
                        ") が global-meta に未登録 (全量 save へフォールバック)");
    }
    // Offsets are running sums of the file counts: counts 10, 5 and 7 give offsets 0, 10 and 15,
    // and once the middle library is gone the others get 0 and 10. The folder state comes from the
    // table, not from the old entry.
    meta.libraries.push_back({row.uuid, offset, found->file_count, row.folder_index_state});
    // Saturates instead of wrapping. Comparing against max minus the count keeps the test itself
    // from overflowing: at offset 4294967290 with 10 files the limit is 4294967285, so the offset
    // becomes 4294967295.
    offset = offset > std::numeric_limits<std::uint32_t>::max() - found->file_count
                 ? std::numeric_limits<std::uint32_t>::max()
                 : offset + found->file_count;
  }
  index.remove_orphan_library_indexes(rows);
  if (auto saved = index.save_global_meta(meta); !saved) {
    return unexpected("global-meta 保存に失敗: " + saved.error());
  }
  // The sizes are unsigned, so the comparison keeps the difference from wrapping when there are
  // more rows than old entries.
  const auto removed = old->libraries.size() > rows.size() ? old->libraries.size() - rows.size() : 0;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - started)
                      .count();
  logging::record(logging::Level::Info, "orvane::startup",
                  "sync_global_meta_after_removal 完了 (binary 書き直しなしの増分 delete)",
                  {{"lib_count", std::to_string(rows.size())},
                   {"removed", std::to_string(removed)},
                   {"sync_ms", std::to_string(ms)}});
  return {};
}

// Steps 3-6: the incremental way. An error leads to the fallback.
Result<void, std::string> incremental(MutationHost& host, const std::vector<std::uint32_t>& resyncs) {
  // Resyncs go first, so the global meta is loaded only after these saves. With no resyncs the
  // pass still syncs the meta and composes.
  for (std::uint32_t id : resyncs) {
    auto uuid = database::require_library_uuid(*host.db, id);
    if (!uuid) {
      // One library that is gone must not push the whole pass into the costly fallback; the row
      // list read below no longer has it either.
      if (uuid.error().not_found()) continue;  // deleted meanwhile
      return unexpected(uuid.error().display());
    }
    if (auto saved = host.index->save_library_incremental(id, *uuid); !saved) {
      return unexpected(saved.error());
    }
  }
  // Started after the resyncs, so the logged sync_ms covers only the table read and the meta sync.
  const auto started = std::chrono::steady_clock::now();
  auto rows = read_library_rows(*host.db);
  ORVANE_TRY(rows);
  if (auto synced = sync_global_meta_after_removal(*host.index, *rows, started); !synced) {
    return synced;
  }
  return host.index->compose_and_swap();
}

// Tries a full save with compose, then a full rebuild. True means that one of them swapped an
// index in, which is what lets the caller release its reservations.
bool fallback(MutationHost& host, const std::string& error) {
  logging::record(logging::Level::Info, kLog,
                  "mutation worker: 増分反映不成立 → 全量 save+compose へフォールバック",
                  {{"error", error}});
  auto saved = host.index->save_all_libraries();
  // A failed save skips the compose and carries its own error on, so one check below handles both
  // failures.
  Result<void, std::string> composed = saved ? host.index->compose_and_swap() : saved;
  if (composed) return true;
  warn("mutation worker: save+compose 失敗、full rebuild にフォールバック",
       {{"error", composed.error()}});
  if (auto rebuilt = host.index->rebuild_and_swap(); !rebuilt) {
    warn("mutation worker: 再構築に失敗 (検索は除外集合で正しいまま)", {{"error", rebuilt.error()}});
    return false;
  }
  // The rebuilt index is already swapped in, so a failed save here is only logged and the pass
  // still counts as a success.
  if (auto again = host.index->save_all_libraries(); !again) {
    warn("mutation worker: フォールバック後の save 失敗", {{"error", again.error()}});
  }
  return true;
}

}  // namespace

void PendingDeletions::insert(std::uint32_t library_id) {
  auto guard = ids_.lock();
  if (!guard) {
    warn("PendingDeletions poisoned (insert): 削除済み除外を登録できず検索から消えない可能性 (core.db は正しい)",
         {{"library_id", std::to_string(library_id)}});
    return;
  }
  (*guard)->insert(library_id);
}

// Copies the ids and leaves the set as it is: they stay excluded until remove_all is given them.
std::vector<std::uint32_t> PendingDeletions::snapshot() {
  auto guard = ids_.lock();
  if (!guard) {
    warn("PendingDeletions poisoned (snapshot): 除外集合を読めず削除済みが一時的に検索へ出る可能性");
    return {};
  }
  return {(*guard)->begin(), (*guard)->end()};
}

// Erases just the ids given, so one inserted after the caller's snapshot stays.
void PendingDeletions::remove_all(const std::vector<std::uint32_t>& ids) {
  auto guard = ids_.lock();
  if (!guard) {
    warn("PendingDeletions poisoned (remove_all): 物理削除済み id を除外集合から外せず除外が残る可能性");
    return;
  }
  for (auto id : ids) (*guard)->erase(id);
}

void PendingResyncs::insert(std::uint32_t library_id) {
  auto guard = ids_.lock();
  if (!guard) {
    warn("PendingResyncs poisoned (insert): 再同期予約を登録できず全量 save に頼る",
         {{"library_id", std::to_string(library_id)}});
    return;
  }
  (*guard)->insert(library_id);
}

// Copying and clearing happen under one lock, so an id inserted meanwhile lands either in this
// list or in the next one, never in neither.
std::optional<std::vector<std::uint32_t>> PendingResyncs::drain() {
  auto guard = ids_.lock();
  if (!guard) {
    warn("PendingResyncs poisoned (drain): 再同期予約を読めず全量 save に頼る");
    return std::nullopt;
  }
  std::vector<std::uint32_t> out((*guard)->begin(), (*guard)->end());
  (*guard)->clear();
  return out;
}

// Merges into the set, keeping ids that were inserted since the drain.
void PendingResyncs::restore(const std::vector<std::uint32_t>& ids) {
  auto guard = ids_.lock();
  if (!guard) return;
  (*guard)->insert(ids.begin(), ids.end());
}

void PendingDirRemovals::enqueue(std::string uuid) {
  auto guard = uuids_.lock();
  if (!guard) {
    warn("PendingDirRemovals poisoned (enqueue): 物理 dir 削除を予約できず孤児 dir が残る可能性");
    return;
  }
  (*guard)->push_back(std::move(uuid));
}

// Takes the whole list and leaves an empty one in a single step under the lock.
std::optional<std::vector<std::string>> PendingDirRemovals::drain() {
  auto guard = uuids_.lock();
  if (!guard) {
    warn("PendingDirRemovals poisoned (drain): 物理 dir 削除を実行できず孤児 dir が残る可能性");
    return std::nullopt;
  }
  return std::exchange(**guard, {});
}

// Does nothing while no channel is set. The message carries no work of its own, since that waits
// in the reservation lists, so the result of the send is ignored.
void MutationWorkerKick::kick() {
  auto guard = channel_.lock();
  if (!guard || !**guard) return;
  (void)(**guard)->try_send(MutationKickMessage{});
}

MutationPassResult run_mutation_pass(MutationHost& host) {
  if (!host.deletions || !host.resyncs || !host.dir_removals || !host.db || !host.index) {
    return MutationPassResult::StatesMissing;
  }
  // Taken before the table is read. If it holds 3 and library 5 is deleted during the compose,
  // only 3 is released below; 5 may still be in the new index and stays excluded until a later
  // pass.
  const std::vector<std::uint32_t> released = host.deletions->snapshot();
  auto& active = host.index->active_rebuilds();
  // Each return after this point must be matched by a fetch_sub, or the count stays raised for
  // good.
  active.fetch_add(1);
  const std::vector<std::uint32_t> drained = host.resyncs->drain().value_or(std::vector<std::uint32_t>{});

  bool ok = true;
  if (auto done = incremental(host, drained); !done) ok = fallback(host, done.error());
  // Only the resyncs need putting back: the deletions were merely copied and the directory
  // removals not yet drained. The retry waits for the next kick.
  if (!ok) {
    if (!drained.empty()) host.resyncs->restore(drained);
    active.fetch_sub(1);
    return MutationPassResult::RebuildFailed;
  }
  // Released only once an index without these libraries is in place; any earlier and searches
  // could show them again.
  host.deletions->remove_all(released);
  if (auto uuids = host.dir_removals->drain()) {
    for (const auto& uuid : *uuids) {
      remove_library_files(host.libs_dir, uuid, [&](const std::string& u) {
        database::evict_library_connection(*host.db, u);
      });
    }
  }
  // Lowered last, so the count also covers the file removal above.
  active.fetch_sub(1);
  return MutationPassResult::Succeeded;
}

// Three waiting kicks give one pass, while a kick sent during that pass starts another. A failed
// rebuild keeps the loop running; missing states end it.
void run_library_mutation_worker(MutationHost& host, MutationKickChannel& kicks) {
  while (kicks.receive()) {
    // Kicks sent during the previous pass all lead to this one pass.
    while (kicks.try_receive()) {
    }
    if (run_mutation_pass(host) == MutationPassResult::StatesMissing) return;
  }
}

}  // namespace orvane::infra::scan
