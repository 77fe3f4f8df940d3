// Register, refresh, delete, reorder and clear.
#include "domain_scratch/store_ops.h"

#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <set>

#include "audio_core/audio_metadata.h"
#include "audio_core/probe.h"
#include "audio_core/sound_length.h"
#include "base/logging.h"
#include "domain_scratch/fences.h"
#include "domain_scratch/scratch_copy.h"
#include "scan/file_pass.h"

namespace orvane::domain::scratch {
namespace {

namespace idb = infra::database;
using Kind = ScratchAddOutcome::Kind;

// Runs one statement whose sole parameter ?1 is an id. The statement comes from the connection's
// cache, as the delete loop uses the same few texts for each item.
Result<void, DbError> run(Connection& c, const char* sql, std::int64_t id) {
  auto st = c.prepare_cached(sql);
  if (!st) return unexpected(DbError(st.error()));
  (void)st->bind(1, id);
  if (auto r = st->execute(); !r) return unexpected(DbError(r.error()));
  return {};
}

std::int64_t duration_ms(double seconds) { return audio_core::whole_ms_of_seconds(seconds); }

// The sound's length, as playing or cutting the copy goes by: a header can
// count less than the file decodes.
double sound_seconds(const std::filesystem::path& path, const audio_core::AudioFileInfo& info) {
  // Without a frame count or a sample rate, the header's duration is used, which also avoids
  // dividing by zero. Otherwise 96000 frames at 48000 Hz give 2.0 seconds; the cast to double
  // keeps fractions of a second.
  auto frames = audio_core::sound_frames(path, info);
  if (!frames || info.sample_rate == 0) return info.duration;
  return static_cast<double>(*frames) / info.sample_rate;
}
// SQLite integers are signed 64-bit, so a larger unsigned value is stored as 9223372036854775807
// instead of turning negative.
std::optional<std::int64_t> clamp_i64(const std::optional<std::uint64_t>& v) {
  if (!v) return std::nullopt;
  return *v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
             ? std::numeric_limits<std::int64_t>::max()
             : static_cast<std::int64_t>(*v);
}

// The rows a library scan stores for the copy, with `ucs` and `description`
// derived as the scan derives them; none for a copy that is not audio.
std::vector<std::pair<std::string, std::string>> metadata_rows(
    const fs::path& copy, std::string_view file_name,
    const std::optional<audio_core::AudioFileInfo>& info) {
  std::vector<std::pair<std::string, std::string>> rows;
  if (!info) return rows;
  if (info->metadata) rows = audio_core::metadata_to_rows(*info->metadata);
  // The file's own values for these two keys are dropped even when nothing is derived to replace
  // them, so what gets stored comes from the scan's rules alone.
  std::erase_if(rows,
                [](const auto& row) { return row.first == "ucs" || row.first == "description"; });
  const auto derived = infra::scan::derive_file_ucs_and_description(copy, file_name, info);
  if (derived.ucs) rows.emplace_back("ucs", *derived.ucs);
  if (derived.description) rows.emplace_back("description", *derived.description);
  return rows;
}

}  // namespace

// Disk full is tested before the error kind, so that it is reported as such even when it arrives
// as an SQLite error.
ScratchAbortKind db_abort_kind(const DbError& error) {
  if (error.is_disk_full()) return ScratchAbortKind::DiskFull;
  return error.kind() == idb::DbErrorKind::Sqlite ? ScratchAbortKind::Db : ScratchAbortKind::Other;
}

// Adds a source file in three steps: insert the row, copy the file, then read the copy's details.
// The row has to come first because its id names the folder the copy goes into. The error side
// carries an outcome and not just failures: a source that is already registered comes back as
// Existing with its id.
Result<std::uint32_t, ScratchAddOutcome> register_scratch_item(ScratchStore& store, const fs::path& source,
                                                               const RegisterArgs& a) {
  // Set inside the callback and read after it, so that the messages and the second query below run
  // once the first with_conn call has ended.
  bool constraint = false;
  std::optional<DbError> failure;
  std::int64_t new_id = 0;
  store.with_conn([&](Connection& c) {
    auto st = c.prepare(
        "INSERT INTO items (file_name, source_path, source_key, source_mtime, source_size, source_app, added_at, "
        "sort_order, size_bytes, modified_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    if (!st) {
      failure = DbError(st.error());
      return;
    }
    (void)st->bind(1, std::string_view(a.file_name));
    (void)st->bind(2, std::string_view(a.source_path_text));
    (void)st->bind(3, std::string_view(a.source_key));
    (void)st->bind(4, a.source_mtime);
    (void)st->bind(5, a.source_size);
    if (a.source_app) (void)st->bind(6, std::string_view(*a.source_app));
    else (void)st->bind_null(6);
    (void)st->bind(7, unix_now());
    (void)st->bind(8, a.sort_order);
    (void)st->bind(9, a.size_bytes);
    (void)st->bind(10, a.source_mtime.value_or(0));
    auto r = st->execute();
    if (!r) {
      // A constraint error is taken to mean that the source_key is already present. Relying on the
      // unique index avoids a separate check before the insert, which another insert could slip
      // past.
      constraint = r.error().code == 19;  // SQLITE_CONSTRAINT
      failure = DbError(r.error());
      return;
    }
    // Read within the same callback, since a later insert on this connection would change the
    // value.
    new_id = c.last_insert_rowid();
  });
  const std::string shown_path = source.string();
  if (constraint) {
    logging::record(logging::Level::Debug, kLog, "同じ元パスのスクラッチを DB 制約で弾きました", {{"path", shown_path}});
    // Finds the row that holds the key, so the caller can be pointed to it. If it cannot be found,
    // for instance because it was deleted in the meantime, the outcome is Failed.
    std::optional<std::uint32_t> existing = store.with_conn([&](Connection& c) -> std::optional<std::uint32_t> {
      auto st = c.prepare("SELECT id, source_mtime, source_size, file_name FROM items WHERE source_key = ?1");
      if (!st) return std::nullopt;
      (void)st->bind(1, std::string_view(a.source_key));
      auto row = st->step();
      if (!row || !*row) return std::nullopt;
      return static_cast<std::uint32_t>(st->get_i64(0).value_or(0));
    });
    if (existing) return unexpected(ScratchAddOutcome::of(Kind::Existing, *existing));
    return unexpected(ScratchAddOutcome::of(Kind::Failed));
  }
  if (failure) {
    logging::record(logging::Level::Warn, kLog, "スクラッチの登録に失敗 (残りの取り込みを中止)",
                    {{"path", shown_path}, {"error", failure->display()}});
    // Other database errors abort, which tells the caller not to go on with the remaining files;
    // the kind says whether the disk was full.
    return unexpected(ScratchAddOutcome::aborted(
        "スクラッチに登録できませんでした: " + failure->display(),
        db_abort_kind(*failure)));
  }
  const auto id = new_id > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<std::uint32_t>(new_id);
  // A failed copy is undone by deleting the row and then whatever the copy left on disk. The files
  // are removed even if the row could not be, and the copy's own outcome is what the caller sees.
  if (auto copied = copy_into_scratch(store, id, source, a.file_name, a.range); !copied) {
    auto removed = store.with_conn([&](Connection& c) { return run(c, "DELETE FROM items WHERE id = ?1", id); });
    if (!removed) {
      logging::record(logging::Level::Warn, kLog, "巻き戻しの行削除に失敗しました (孤児掃除で回収します)",
                      {{"id", std::to_string(id)}, {"error", removed.error().display()}});
    }
    delete_scratch_copy(store, id);
    return unexpected(copied.error());
  }
  // A failure here does not undo the registration: the copy is in place, and the row keeps the
  // size and time given at insert, with the format columns still NULL.
  if (auto refreshed = refresh_scratch_item(store, id, a.file_name); !refreshed) {
    logging::record(logging::Level::Warn, kLog, "スクラッチのメタデータを読めませんでした (解析で埋め直します)",
                    {{"id", std::to_string(id)}, {"error", refreshed.error().display()}});
  }
  return id;
}

// Reads the stored copy again and replaces the row's file details and all its metadata in one
// transaction. Parsing and stat happen before with_conn, so the slow file work is not done inside
// the database callback. The analysis times are left as they were.
Result<void, DbError> refresh_scratch_item(ScratchStore& store, std::uint32_t id, const std::string& file_name) {
  auto path = scratch_copy_path(store.root(), id, file_name);
  if (!path) return unexpected(DbError::other("コピーのパスを解決できません: " + file_name));
  auto info = audio_core::parse_audio_file(*path);
  // A copy that cannot be parsed is not an error: it yields no metadata rows, and the format
  // columns are cleared below.
  const auto rows = metadata_rows(*path, file_name, info ? std::optional(*info) : std::nullopt);
  struct stat st {};
  std::int64_t size = 0, mtime = 0;
  // If stat fails, size and time are stored as 0, as both columns are NOT NULL. Times before 1970
  // are stored as 0 too.
  if (::stat(path->c_str(), &st) == 0) {
    size = static_cast<std::int64_t>(st.st_size);
    mtime = st.st_mtime < 0 ? 0 : static_cast<std::int64_t>(st.st_mtime);
  }
  return store.with_conn([&](Connection& c) -> Result<void, DbError> {
    auto tx = c.begin();
    if (!tx) return unexpected(DbError(tx.error()));
    // The placeholders are numbered, not positional: the id is ?10 and the loop columns are ?11 to
    // ?13. The bindings below must follow these numbers rather than the order in the text.
    auto up = c.prepare(
        "UPDATE items SET size_bytes = ?1, modified_at = ?2, format_type = ?3, sample_rate = ?4, bit_depth = ?5, "
        "is_float = ?6, channels = ?7, bit_rate = ?8, duration_ms = ?9, loop_start_sample = ?11, "
        "loop_end_sample = ?12, loop_checked_at = ?13 WHERE id = ?10");
    if (!up) return unexpected(DbError(up.error()));
    (void)up->bind(1, size);
    (void)up->bind(2, mtime);
    if (info) {
      (void)up->bind(3, std::string_view(info->format_type));
      (void)up->bind(4, std::int64_t{info->sample_rate});
      (void)up->bind(5, std::int64_t{info->bit_depth});
      (void)up->bind(6, std::int64_t{is_float_format(info->encoding) ? 1 : 0});
      (void)up->bind(7, std::int64_t{info->channels});
      (void)up->bind(8, info->bit_rate);
      (void)up->bind(9, duration_ms(sound_seconds(*path, *info)));
      (void)up->bind(11, clamp_i64(info->loop_start));
      (void)up->bind(12, clamp_i64(info->loop_end));
      (void)up->bind(13, unix_now());
    } else {
      // Clears what an earlier refresh may have stored. is_float is missing from this list because
      // its column is NOT NULL, so it gets 0 instead.
      for (int i : {3, 4, 5, 7, 8, 9, 11, 12, 13}) (void)up->bind_null(i);
      (void)up->bind(6, std::int64_t{0});
    }
    (void)up->bind(10, std::int64_t{id});
    if (auto r = up->execute(); !r) return unexpected(DbError(r.error()));
    // Old rows go first, so that keys the file no longer has disappear. With OR REPLACE, a key
    // that occurs twice keeps its last value instead of failing on the primary key.
    if (auto r = run(c, "DELETE FROM item_metadata WHERE item_id = ?1", id); !r) return r;
    auto ins =
        c.prepare("INSERT OR REPLACE INTO item_metadata (item_id, key, value) VALUES (?1, ?2, ?3)");
    if (!ins) return unexpected(DbError(ins.error()));
    for (const auto& [key, value] : rows) {
      // One prepared statement serves all rows and must be reset before it is bound again.
      ins->reset();
      (void)ins->bind(1, std::int64_t{id});
      (void)ins->bind(2, std::string_view(key));
      (void)ins->bind(3, std::string_view(value));
      if (auto r = ins->execute(); !r) return unexpected(DbError(r.error()));
    }
    if (auto r = tx->commit(); !r) return unexpected(DbError(r.error()));
    return {};
  });
}

// Deletes the given items and returns how many rows went. Unknown and repeated ids are skipped:
// for {5, 5, 9} with no row 9, the second 5 finds its row already gone within the transaction, and
// the result is 1. An empty list returns before the lock is taken and leaves the removal
// generation alone.
Result<std::uint32_t, DbError> delete_scratch_items(ScratchStore& store, const std::vector<std::uint32_t>& ids) {
  if (ids.empty()) return 0u;
  std::lock_guard mutation(store.mutation_lock());
  std::vector<std::uint32_t> deleted;
  std::uint32_t count = 0;
  auto done = store.with_conn([&](Connection& c) -> Result<void, DbError> {
    auto tx = c.begin();
    if (!tx) return unexpected(DbError(tx.error()));
    for (const std::uint32_t id : ids) {
      auto probe = c.prepare_cached("SELECT 1 FROM items WHERE id = ?1");
      if (!probe) return unexpected(DbError(probe.error()));
      (void)probe->bind(1, std::int64_t{id});
      auto row = probe->step();
      if (!row) return unexpected(DbError(row.error()));
      if (!*row) continue;
      // Dependent rows are deleted explicitly, so the result does not hinge on ON DELETE CASCADE
      // being enforced. items has to stay last, both for the foreign keys and because changes()
      // below reports on the latest statement, which must be the item's own.
      for (const char* sql : {"DELETE FROM waveforms WHERE item_id = ?1", "DELETE FROM audio_features WHERE item_id = ?1",
                              "DELETE FROM item_metadata WHERE item_id = ?1", "DELETE FROM items WHERE id = ?1"}) {
        if (auto r = run(c, sql, id); !r) return r;
      }
      add_saturating(count, static_cast<std::uint64_t>(c.changes()));
      deleted.push_back(id);
    }
    if (auto r = tx->commit(); !r) return unexpected(DbError(r.error()));
    return {};
  });
  ORVANE_TRY(done);
  // Both steps wait for the commit: if the transaction fails, the rows survive and their copies
  // must still be on disk. The files are removed while the mutation lock is still held.
  store.bump_removal_generation();
  for (const std::uint32_t id : deleted) delete_scratch_copy(store, id);
  return count;
}

// Numbers the listed items from 0 in the order given, then the rest after them in their current
// order. With rows 3, 7 and 8 and the list {7, 7, 99, 3}, item 7 gets 0, 3 gets 1 and 8 gets 2. An
// empty list just renumbers everything without changing the order.
Result<void, DbError> reorder_scratch_items(ScratchStore& store, const std::vector<std::uint32_t>& ids) {
  return store.with_conn([&](Connection& c) -> Result<void, DbError> {
    auto tx = c.begin();
    if (!tx) return unexpected(DbError(tx.error()));
    auto up = c.prepare("UPDATE items SET sort_order = ?1 WHERE id = ?2");
    if (!up) return unexpected(DbError(up.error()));
    std::int64_t counter = 0;
    std::set<std::uint32_t> seen;
    // Returns the number of rows changed, which is 0 for an id that has no row.
    auto set_order = [&](std::uint32_t id) -> Result<std::int64_t, DbError> {
      up->reset();
      (void)up->bind(1, counter);
      (void)up->bind(2, std::int64_t{id});
      auto r = up->execute();
      if (!r) return unexpected(DbError(r.error()));
      return *r;
    };
    for (const std::uint32_t id : ids) {
      if (!seen.insert(id).second) continue;
      auto changed = set_order(id);
      ORVANE_TRY(changed);
      // Unknown ids do not use up a number, so the sequence has no gaps.
      if (*changed > 0) ++counter;
    }
    // The remaining ids are gathered in full before any is updated, because changing sort_order
    // while a query walks the table in that order could disturb the walk. The listed items were
    // renumbered already but are filtered out through seen, so the others keep their relative
    // order.
    std::vector<std::uint32_t> rest;
    {
      auto all = c.prepare("SELECT id FROM items ORDER BY sort_order ASC, id ASC");
      if (!all) return unexpected(DbError(all.error()));
      for (;;) {
        auto row = all->step();
        if (!row) return unexpected(DbError(row.error()));
        if (!*row) break;
        const auto id = static_cast<std::uint32_t>(all->get_i64(0).value_or(0));
        if (!seen.count(id)) rest.push_back(id);
      }
    }
    for (const std::uint32_t id : rest) {
      auto changed = set_order(id);
      ORVANE_TRY(changed);
      ++counter;
    }
    if (auto r = tx->commit(); !r) return unexpected(DbError(r.error()));
    return {};
  });
}

// Empties the scratch tables and returns the ids that were removed. The ids are read in the same
// transaction as the delete, so the list matches the rows that went, and it is needed afterwards
// because the rows can no longer say which copies to remove.
Result<std::vector<std::uint32_t>, DbError> clear_scratch_items(ScratchStore& store) {
  std::lock_guard mutation(store.mutation_lock());
  std::vector<std::uint32_t> ids;
  auto done = store.with_conn([&](Connection& c) -> Result<void, DbError> {
    auto tx = c.begin();
    if (!tx) return unexpected(DbError(tx.error()));
    {
      auto all = c.prepare("SELECT id FROM items");
      if (!all) return unexpected(DbError(all.error()));
      for (;;) {
        auto row = all->step();
        if (!row) return unexpected(DbError(row.error()));
        if (!*row) break;
        ids.push_back(static_cast<std::uint32_t>(all->get_i64(0).value_or(0)));
      }
    }
    // Dependent tables are emptied before items, so no row refers to a deleted item at any point.
    if (auto r = c.execute_batch("DELETE FROM waveforms; DELETE FROM audio_features; DELETE FROM item_metadata; "
                                 "DELETE FROM items;");
        !r) {
      return unexpected(DbError(r.error()));
    }
    if (auto r = tx->commit(); !r) return unexpected(DbError(r.error()));
    return {};
  });
  ORVANE_TRY(done);
  // As in delete_scratch_items, the generation moves and the copies go after the commit, so a
  // failed clear leaves rows and files together. The generation also moves when there was nothing
  // to remove.
  store.bump_removal_generation();
  for (const std::uint32_t id : ids) delete_scratch_copy(store, id);
  return ids;
}

}  // namespace orvane::domain::scratch
