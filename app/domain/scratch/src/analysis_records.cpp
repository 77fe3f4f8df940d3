// Analysis rows of scratch items and the loop-point backfill.
#include "domain_scratch/analysis_records.h"

#include <cmath>
#include <limits>

#include "audio_core/sound_length.h"
#include "audio_core/probe.h"
#include "base/logging.h"
#include "database/paths.h"
#include "domain_scratch/add_types.h"

namespace orvane::domain::scratch {
namespace {

namespace idb = infra::database;
using idb::Statement;

// Stores and reads back what analysis learns about scratch items, and finds the items that still
// need it. scratch_analysis_jobs lists items lacking peaks or a current embedding, the store
// functions fill those tables, and a recorded failure takes an item off the list. Embeddings count
// only under the current extractor name and version. A separate backfill reads loop points from
// the copies of rows that were never checked for them. File headers are parsed between connection
// calls, never inside one.
std::optional<std::int64_t> clamp_i64(const std::optional<std::uint64_t>& v) {
  if (!v) return std::nullopt;
  return *v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
             ? std::numeric_limits<std::int64_t>::max()
             : static_cast<std::int64_t>(*v);
}
std::int64_t duration_ms(double seconds) { return audio_core::whole_ms_of_seconds(seconds); }

// Drops the changed-row count, so an UPDATE whose id matches no row still counts as success.
Result<void, DbError> exec(Statement& st) {
  if (auto r = st.execute(); !r) return unexpected(DbError(r.error()));
  return {};
}

}  // namespace

// OR REPLACE overwrites an earlier result only through a uniqueness rule on the table; the
// statement itself does not look for an old row.
Result<void, DbError> store_scratch_waveform(ScratchStore& store, std::uint32_t id, std::span<const std::byte> peaks,
                                             std::optional<std::span<const std::byte>> spectrum) {
  return store.with_conn([&](Connection& c) -> Result<void, DbError> {
    auto st = c.prepare("INSERT OR REPLACE INTO waveforms (item_id, peaks, spectrum) VALUES (?1, ?2, ?3)");
    if (!st) return unexpected(DbError(st.error()));
    (void)st->bind(1, std::int64_t{id});
    (void)st->bind(2, peaks);
    // A missing spectrum is stored as NULL. scratch_analysis_jobs tests only the peaks, so such an
    // item is not queued again for its waveform.
    if (spectrum) (void)st->bind(3, *spectrum);
    else (void)st->bind_null(3);
    return exec(*st);
  });
}

// The row is tagged with extractor name and version. Changing either constant hides the older rows
// from the readers here and makes scratch_analysis_jobs ask for new embeddings.
Result<void, DbError> store_scratch_embedding(ScratchStore& store, std::uint32_t id, std::span<const std::byte> value) {
  return store.with_conn([&](Connection& c) -> Result<void, DbError> {
    auto st = c.prepare(
        "INSERT OR REPLACE INTO audio_features (item_id, extractor_name, extractor_version, value, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5)");
    if (!st) return unexpected(DbError(st.error()));
    (void)st->bind(1, std::int64_t{id});
    (void)st->bind(2, kEmbeddingExtractor);
    (void)st->bind(3, kEmbeddingVersion);
    (void)st->bind(4, value);
    (void)st->bind(5, unix_now());
    return exec(*st);
  });
}

// Keeps three results apart: a database error, nullopt when no embedding of the current extractor
// and version is stored, and the bytes themselves.
Result<std::optional<std::vector<std::byte>>, DbError> load_scratch_embedding(ScratchStore& store, std::uint32_t id) {
  return store.with_conn([&](Connection& c) -> Result<std::optional<std::vector<std::byte>>, DbError> {
    auto st = c.prepare(
        "SELECT value FROM audio_features WHERE item_id = ?1 AND extractor_name = ?2 AND extractor_version = ?3");
    if (!st) return unexpected(DbError(st.error()));
    (void)st->bind(1, std::int64_t{id});
    (void)st->bind(2, kEmbeddingExtractor);
    (void)st->bind(3, kEmbeddingVersion);
    auto row = st->step();
    if (!row) return unexpected(DbError(row.error()));
    if (!*row) return std::optional<std::vector<std::byte>>();
    auto blob = st->get_blob(0);
    if (!blob) return unexpected(DbError(blob.error()));
    return std::optional<std::vector<std::byte>>(std::move(*blob));
  });
}

// Works in three steps: fetch the file name, parse the copy's header, write the columns. An item
// without a row is a success with nothing done, since it may have been deleted while its analysis
// ran. decoded_seconds, when given, takes the place of the header's duration.
Result<void, DbError> update_scratch_format(ScratchStore& store, std::uint32_t id, bool mark_analysed,
                                            std::optional<double> decoded_seconds) {
  auto name = store.with_conn([&](Connection& c) -> std::optional<std::string> {
    auto st = c.prepare("SELECT file_name FROM items WHERE id = ?1");
    if (!st) return std::nullopt;
    (void)st->bind(1, std::int64_t{id});
    auto row = st->step();
    if (!row || !*row) return std::nullopt;
    return st->get_text(0).value_or("");
  });
  if (!name) return {};
  auto path = scratch_copy_path(store.root(), id, *name);
  if (!path) return unexpected(DbError::other("コピーのパスを解決できません: " + *name));
  // Placed between the two with_conn calls so that slow file reading does not hold up other users
  // of the connection.
  auto info = audio_core::parse_audio_file(*path);
  if (!info) return unexpected(DbError::other(audio_core::parse_error_display(info.error())));
  return store.with_conn([&](Connection& c) -> Result<void, DbError> {
    // With mark_analysed false, ?8 is NULL and COALESCE keeps the earlier analyzed_at.
    // loop_checked_at is set even when the file has no loop, which keeps the row out of the
    // backfill. The parameters are numbered explicitly, so the id stays ?9 although it stands last
    // in the text.
    auto st = c.prepare(
        "UPDATE items SET format_type = ?1, sample_rate = ?2, bit_depth = ?3, is_float = ?4, channels = ?5, "
        "bit_rate = ?6, duration_ms = ?7, analyzed_at = COALESCE(?8, analyzed_at), loop_start_sample = ?10, "
        "loop_end_sample = ?11, loop_checked_at = ?12 WHERE id = ?9");
    if (!st) return unexpected(DbError(st.error()));
    (void)st->bind(1, std::string_view(info->format_type));
    (void)st->bind(2, std::int64_t{info->sample_rate});
    (void)st->bind(3, std::int64_t{info->bit_depth});
    (void)st->bind(4, std::int64_t{is_float_format(info->encoding) ? 1 : 0});
    (void)st->bind(5, std::int64_t{info->channels});
    (void)st->bind(6, info->bit_rate);
    (void)st->bind(7, duration_ms(decoded_seconds.value_or(info->duration)));
    (void)st->bind(8, mark_analysed ? std::optional<std::int64_t>(unix_now()) : std::nullopt);
    (void)st->bind(9, std::int64_t{id});
    (void)st->bind(10, clamp_i64(info->loop_start));
    (void)st->bind(11, clamp_i64(info->loop_end));
    (void)st->bind(12, unix_now());
    return exec(*st);
  });
}

// Embeddings of other extractors or versions are left out, so the returned vectors come from the
// same model setup. One unreadable row fails the whole call instead of giving a list with a gap.
Result<std::vector<StoredEmbedding>, DbError> stored_scratch_embeddings(ScratchStore& store) {
  return store.with_conn([&](Connection& c) -> Result<std::vector<StoredEmbedding>, DbError> {
    auto st = c.prepare(
        "SELECT item_id, value FROM audio_features WHERE extractor_name = ?1 AND extractor_version = ?2 "
        "ORDER BY item_id ASC");
    if (!st) return unexpected(DbError(st.error()));
    (void)st->bind(1, kEmbeddingExtractor);
    (void)st->bind(2, kEmbeddingVersion);
    std::vector<StoredEmbedding> out;
    for (;;) {
      auto row = st->step();
      if (!row) return unexpected(DbError(row.error()));
      if (!*row) break;
      auto value = st->get_blob(1);
      if (!value) return unexpected(DbError(value.error()));
      out.push_back({static_cast<std::uint32_t>(st->get_i64(0).value_or(0)), std::move(*value)});
    }
    return out;
  });
}

// From here on scratch_analysis_jobs passes the item over until analyze_failed_at is NULL again,
// which update_item does when the source has changed. The time comes from the caller, not from the
// clock.
Result<void, DbError> mark_scratch_analysis_failed(ScratchStore& store, std::uint32_t id, std::int64_t now_secs) {
  return store.with_conn([&](Connection& c) -> Result<void, DbError> {
    auto st = c.prepare("UPDATE items SET analyze_failed_at = ?1 WHERE id = ?2");
    if (!st) return unexpected(DbError(st.error()));
    if (auto b = st->bind(1, now_secs); !b) return unexpected(DbError(b.error()));
    if (auto b = st->bind(2, static_cast<std::int64_t>(id)); !b) return unexpected(DbError(b.error()));
    if (auto done = st->execute(); !done) return unexpected(DbError(done.error()));
    return {};
  });
}

// Reads all rows first and resolves the paths after the connection is released. Items marked as
// failed are excluded by the query, so they are not retried on each call.
Result<std::vector<ScratchAnalysisJob>, DbError> scratch_analysis_jobs(ScratchStore& store) {
  struct Row {
    std::uint32_t id;
    std::string name;
    std::int64_t size;
    bool wave, embed;
  };
  auto rows = store.with_conn([&](Connection& c) -> Result<std::vector<Row>, DbError> {
    // A waveform row whose peaks are NULL counts as missing, just like no row at all.
    auto st = c.prepare(
        "SELECT s.id, s.file_name, s.size_bytes, (SELECT COUNT(*) FROM waveforms w WHERE w.item_id = s.id AND "
        "w.peaks IS NOT NULL), (SELECT COUNT(*) FROM audio_features f WHERE f.item_id = s.id AND f.extractor_name = ?1 "
        "AND f.extractor_version = ?2) FROM items s WHERE s.analyze_failed_at IS NULL ORDER BY s.id ASC");
    if (!st) return unexpected(DbError(st.error()));
    (void)st->bind(1, kEmbeddingExtractor);
    (void)st->bind(2, kEmbeddingVersion);
    std::vector<Row> out;
    for (;;) {
      auto row = st->step();
      if (!row) return unexpected(DbError(row.error()));
      if (!*row) break;
      out.push_back({static_cast<std::uint32_t>(st->get_i64(0).value_or(0)), st->get_text(1).value_or(""),
                     st->get_i64(2).value_or(0), st->get_i64(3).value_or(0) > 0, st->get_i64(4).value_or(0) > 0});
    }
    return out;
  });
  ORVANE_TRY(rows);
  std::vector<ScratchAnalysisJob> jobs;
  for (const auto& r : *rows) {
    // Finished items drop out here. One with peaks but no embedding becomes a job whose last two
    // flags are false and true, so only the missing part is computed.
    if (r.wave && r.embed) continue;
    auto path = scratch_copy_path(store.root(), r.id, r.name);
    // A bad file name costs only this item; the others are still returned.
    if (!path) {
      logging::record(logging::Level::Warn, kLog, "コピーのパスが不正なため解析対象から除外しました",
                      {{"item_id", std::to_string(r.id)}, {"file_name", r.name}});
      continue;
    }
    // The job's size is unsigned: a stored -1 would turn into 18446744073709551615 if it were cast
    // directly.
    jobs.push_back({*path, r.size < 0 ? 0 : static_cast<std::uint64_t>(r.size), r.id, !r.wave, !r.embed});
  }
  return jobs;
}

// Each row that is written gets a loop_checked_at, so a later run has fewer rows to visit.
// Unreadable copies keep NULL and are tried again next time. The candidates are collected up
// front, and their headers are then read without holding the connection.
Result<BackfillSummary, DbError> backfill_scratch_loop_points(ScratchStore& store) {
  struct Row {
    std::uint32_t id;
    std::string name;
    std::int64_t size, modified;
  };
  auto rows = store.with_conn([&](Connection& c) -> Result<std::vector<Row>, DbError> {
    auto st = c.prepare(
        "SELECT id, file_name, size_bytes, modified_at FROM items WHERE loop_checked_at IS NULL ORDER BY id ASC");
    if (!st) return unexpected(DbError(st.error()));
    std::vector<Row> out;
    for (;;) {
      auto row = st->step();
      if (!row) return unexpected(DbError(row.error()));
      if (!*row) break;
      out.push_back({static_cast<std::uint32_t>(st->get_i64(0).value_or(0)), st->get_text(1).value_or(""),
                     st->get_i64(2).value_or(0), st->get_i64(3).value_or(0)});
    }
    return out;
  });
  BackfillSummary sum;
  if (!rows) {
    logging::record(logging::Level::Warn, kLog,
                    "スクラッチのループ点の読み直しが途中で失敗しました (残りはループなしの表示のまま。次回起動で再試行)",
                    {{"error", rows.error().display()}, {"filled", "0"}});
    return unexpected(rows.error());
  }
  // Kept aside instead of returned at once, so the summary of the rows already filled is logged
  // before the error goes out.
  std::optional<DbError> failure;
  for (const auto& r : *rows) {
    auto path = scratch_copy_path(store.root(), r.id, r.name);
    if (!path) {
      add_saturating(sum.unreadable);
      logging::record(logging::Level::Warn, kLog, "ループ点を読み直せません: コピーのパスが不正です",
                      {{"id", std::to_string(r.id)}, {"file_name", r.name}});
      continue;
    }
    auto info = audio_core::parse_audio_file(*path);
    if (!info) {
      add_saturating(sum.unreadable);
      logging::record(logging::Level::Warn, kLog, "ループ点を読み直せません: コピーのヘッダを読めません (次回起動で再試行)",
                      {{"id", std::to_string(r.id)}, {"path", idb::path_to_display_string(*path)}});
      continue;
    }
    // A missing loop point stays nullopt and is stored as NULL; a value too large for SQLite's
    // signed 64-bit integer is stored as the largest one.
    const auto start = clamp_i64(info->loop_start);
    const auto end = clamp_i64(info->loop_end);
    // Taken per row and only around the write, so an add can get in between rows. It can also get
    // in while a header is being parsed, which is why the UPDATE checks the row again.
    std::lock_guard mutation(store.mutation_lock());
    auto changed = store.with_conn([&](Connection& c) -> Result<std::int64_t, DbError> {
      // The WHERE clause repeats the name, size and time read at the start. If an update replaced
      // the copy meanwhile, say from 1000 to 2000 bytes, no row matches and the old file's loop
      // points are not written onto the new one.
      auto st = c.prepare(
          "UPDATE items SET loop_start_sample = ?1, loop_end_sample = ?2, loop_checked_at = ?3 WHERE id = ?4 AND "
          "loop_checked_at IS NULL AND file_name = ?5 AND size_bytes = ?6 AND modified_at = ?7");
      if (!st) return unexpected(DbError(st.error()));
      (void)st->bind(1, start);
      (void)st->bind(2, end);
      (void)st->bind(3, unix_now());
      (void)st->bind(4, std::int64_t{r.id});
      (void)st->bind(5, std::string_view(r.name));
      (void)st->bind(6, r.size);
      (void)st->bind(7, r.modified);
      auto n = st->execute();
      if (!n) return unexpected(DbError(n.error()));
      return *n;
    });
    if (!changed) {
      failure = changed.error();
      break;
    }
    // Zero changed rows means the item was deleted, replaced or checked by someone else in the
    // meantime; it counts as neither filled nor unreadable.
    if (*changed > 0) {
      add_saturating(sum.filled);
      // A file with only one of the two points is stored and counted as filled, but not as having
      // a loop.
      if (start && end) add_saturating(sum.with_loop);
    }
  }
  // The warning also carries the filled count, so the Info line is written only when no copy was
  // unreadable.
  if (sum.unreadable > 0) {
    logging::record(logging::Level::Warn, kLog,
                    "スクラッチのループ点を一部読み直せませんでした (該当行はループなしの表示のまま。次回起動で再試行)",
                    {{"filled", std::to_string(sum.filled)}, {"unreadable", std::to_string(sum.unreadable)}});
  } else if (sum.filled > 0) {
    logging::record(logging::Level::Info, kLog, "スクラッチのループ点をコピーから読み直しました",
                    {{"filled", std::to_string(sum.filled)}, {"with_loop", std::to_string(sum.with_loop)}});
  }
  if (failure) {
    logging::record(logging::Level::Warn, kLog,
                    "スクラッチのループ点の読み直しが途中で失敗しました (残りはループなしの表示のまま。次回起動で再試行)",
                    {{"error", failure->display()}, {"filled", std::to_string(sum.filled)}});
    return unexpected(*failure);
  }
  return sum;
}

}  // namespace orvane::domain::scratch
