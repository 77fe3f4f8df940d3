/*
 * Writes the analysis results of one file to the databases and the in-memory index, provided the
 * file and its row are still the ones that were analysed. The embedding is committed to the
 * analysis database and staged first; hash, decoded length and waveform follow in one library
 * transaction. The two commits are separate, so when the second does not go through, the first is
 * undone by a compensating write. The flags in the results object are corrected along the way and
 * tell the caller what was kept.
 */
#include "waveform_store.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>

#include "audio_core/sound_length.h"
#include "audio_core/audio_file_info.h"
#include "base/logging.h"
#include "base/result.h"
#include "domain_similarity/results_room.h"
#include "owed_lengths.h"
#include "database/full_scan.h"
#include "database/paths.h"
#include "scan/file_system.h"

namespace orvane::domain::similarity {
namespace {

namespace dbs = infra::database;
using logging::Level;
constexpr std::string_view kLog = "orvane::similarity";

std::string text(std::int64_t v) { return std::to_string(v); }

// The file on disk still has the size and time of the analysed row.
bool identity_matches(const std::filesystem::path& path, const RowBeforeAnalysis& row) {
  auto info = infra::scan::real_file_system().stat(path, true);
  if (!info) return false;
  // A time before 1970 counts as 0, so it matches a row that holds 0 and not one with the negative
  // value.
  const std::int64_t mtime = info->mtime_secs > 0 ? info->mtime_secs : 0;
  // The sign is tested before the cast: a stored size of -1 would otherwise turn into a huge
  // unsigned number.
  return row.size_bytes >= 0 && info->size_bytes == static_cast<std::uint64_t>(row.size_bytes) &&
         mtime == row.modified_at;
}

// How the library transaction ended. RowChanged and NothingStored were rolled back on purpose;
// Failed stands for a transaction that returned an error.
enum class TxOutcome { Committed, RowChanged, NothingStored, Failed };

using Blob = std::vector<std::byte>;
// What commit_embedding replaced. Whether a value is present decides if the take-back updates the
// row or deletes it; created_at means something only with a value.
struct PreviousEmbedding {
  std::optional<Blob> value;  // none: the key had no stored embedding
  std::int64_t created_at = 0;
};

// Puts an embedding into the index under its exclusive lock, which shuts out searches that hold it
// shared. Both callers come here after their database work has ended, so the lock is not held
// across a transaction. Without a similarity state there is no index to fill.
void stage(SimilarityState* similarity, std::uint32_t library_id, std::int64_t file_id,
           std::span<const float> embedding) {
  if (similarity == nullptr) return;
  std::unique_lock lock(similarity->index_lock());
  similarity->index().quantize_embedding(static_cast<std::int32_t>(library_id), file_id, embedding);
}

// Commits the embedding; the previous stored value for a take-back.
Result<PreviousEmbedding, dbs::DbError> commit_embedding(dbs::Db& db, const std::string& uuid, std::int64_t file_id,
                                                         std::span<const float> embedding, std::int64_t now) {
  return dbs::db::with_analysis_mut(db, [&](dbs::Connection& c) -> Result<PreviousEmbedding, dbs::DbError> {
    // The read and the replacement share one transaction, so no other writer's value can slip in
    // between and be missing from the previous value returned.
    ORVANE_TRY(c.execute_batch("BEGIN DEFERRED"));
    PreviousEmbedding previous;
    {
      // The enclosing block ends the reading statement's life before the write and the commit.
      ORVANE_TRY_ASSIGN(auto read, c.prepare("SELECT value, created_at FROM audio_features WHERE library_uuid = ?1 AND "
                                         "file_id = ?2 AND extractor_name = ?3 AND extractor_version = ?4"));
      ORVANE_TRY(read.bind(1, std::string_view(uuid)));
      ORVANE_TRY(read.bind(2, file_id));
      ORVANE_TRY(read.bind(3, dbs::kClapExtractorName));
      ORVANE_TRY(read.bind(4, dbs::kClapExtractorVersion));
      ORVANE_TRY_ASSIGN(bool found, read.step());
      if (found) {
        ORVANE_TRY_ASSIGN(auto value, read.get_blob(0));
        ORVANE_TRY_ASSIGN(auto created, read.get_i64(1));
        previous = {std::move(value), created};
      }
    }
    ORVANE_TRY_ASSIGN(auto write, c.prepare("INSERT OR REPLACE INTO audio_features (library_uuid, file_id, extractor_name, "
                                           "extractor_version, value, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"));
    ORVANE_TRY(write.bind(1, std::string_view(uuid)));
    ORVANE_TRY(write.bind(2, file_id));
    ORVANE_TRY(write.bind(3, dbs::kClapExtractorName));
    ORVANE_TRY(write.bind(4, dbs::kClapExtractorVersion));
    // Stored as the raw bytes of the floats, 2048 for 512 values; the take-back compares and
    // restores the same form.
    ORVANE_TRY(write.bind(5, std::as_bytes(embedding)));
    ORVANE_TRY(write.bind(6, now));
    ORVANE_TRY(write.execute());
    ORVANE_TRY(c.execute_batch("COMMIT"));
    return previous;
  });
}

// Undoes a committed embedding whose catalogue write was refused: only while
// the stored value is still ours, the previous value comes back (or the row
// goes). The index drops the key unless the previous value is back: a value
// someone else stored meanwhile is staged by its own writer.
void take_back_embedding(dbs::Db& db, SimilarityState* similarity, std::uint32_t library_id, const std::string& uuid,
                         std::int64_t file_id, std::span<const float> ours, const PreviousEmbedding& previous) {
  auto undone = dbs::db::with_analysis_mut(db, [&](dbs::Connection& c) -> Result<std::int64_t, dbs::DbError> {
    // Both statements test the stored value as well as the key, so a row that another writer has
    // replaced since is left alone and the change count is 0.
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare(
        previous.value ? "UPDATE audio_features SET value = ?1, created_at = ?2 WHERE library_uuid = ?3 AND "
                         "file_id = ?4 AND extractor_name = ?5 AND extractor_version = ?6 AND value = ?7"
                       : "DELETE FROM audio_features WHERE library_uuid = ?1 AND file_id = ?2 AND "
                         "extractor_name = ?3 AND extractor_version = ?4 AND value = ?5"));
    // The key's four parameters stand in the same order in both statements, starting at ?3 in the
    // UPDATE, after value and time, and at ?1 in the DELETE. Our own value follows them at key +
    // 4, which is ?7 or ?5.
    const int key = previous.value ? 3 : 1;
    ORVANE_TRY(stmt.bind(key, std::string_view(uuid)));
    ORVANE_TRY(stmt.bind(key + 1, file_id));
    ORVANE_TRY(stmt.bind(key + 2, dbs::kClapExtractorName));
    ORVANE_TRY(stmt.bind(key + 3, dbs::kClapExtractorVersion));
    if (previous.value) {
      ORVANE_TRY(stmt.bind(1, std::span<const std::byte>(*previous.value)));
      ORVANE_TRY(stmt.bind(2, previous.created_at));
    }
    ORVANE_TRY(stmt.bind(key + 4, std::as_bytes(ours)));
    ORVANE_TRY_ASSIGN(auto changed, stmt.execute());
    return changed;
  });
  // Without a confirmed undo the index is not touched either and keeps what it holds.
  if (!undone) {
    logging::record(Level::Warn, kLog,
                    "破棄した埋め込みを元に戻せません (次の再スキャンの内容変更判定で掃除されます)",
                    {{"library_id", std::to_string(library_id)}, {"file_id", text(file_id)},
                     {"error", undone.error().display()}});
    return;
  }
  if (similarity == nullptr) return;
  // One changed row together with a previous value means the old embedding is back. Only 2048
  // bytes fill the 512 floats exactly, so a blob of any other length is not copied and its key
  // leaves the index instead.
  if (*undone == 1 && previous.value && previous.value->size() == 2048) {
    std::vector<float> restored(512);
    std::memcpy(restored.data(), previous.value->data(), 2048);
    stage(similarity, library_id, file_id, restored);
  } else {
    std::unique_lock lock(similarity->index_lock());
    similarity->index().remove_index_keys({{static_cast<std::int32_t>(library_id), file_id}});
  }
}

// Starts as Failed, so a transaction that returns an error needs only its text filled in. The two
// flags tell what was done inside the transaction and count only once the outcome is Committed.
struct TxResult {
  TxOutcome outcome = TxOutcome::Failed;
  bool waveform_stored = false;
  bool length_corrected = false;
  std::string error;
};

}  // namespace

namespace {

// The row's length as the decode found it: the probe may have taken a header's
// word that the stream runs past. A compressed file's bit rate is its bytes
// over that length, as the probe works it out. True when the row changed.
Result<bool, dbs::DbError> store_decoded_length(dbs::Connection& c, std::int64_t file_id,
                                                const DecodedLength& length) {
  // The sample rate must not be 0, which the caller checks. 441000 frames at 44100 Hz make 10
  // seconds.
  const double seconds = static_cast<double>(length.frames) / length.sample_rate;
  // IS NOT also holds for a NULL length, where <> would not, so a row without a length is
  // corrected too. A row that already has this frame count gives no result and is left untouched.
  ORVANE_TRY_ASSIGN(auto read, c.prepare("SELECT format_type, size_bytes, bit_rate FROM lib.files "
                                         "WHERE id = ?1 AND total_samples IS NOT ?2"));
  ORVANE_TRY(read.bind(1, file_id));
  ORVANE_TRY(read.bind(2, static_cast<std::int64_t>(length.frames)));
  ORVANE_TRY_ASSIGN(const bool differs, read.step());
  if (!differs) return false;
  ORVANE_TRY_ASSIGN(const auto format, read.get_opt_text(0));
  ORVANE_TRY_ASSIGN(const std::int64_t size, read.get_i64(1));
  // Kept as it is for WAV and AIFF, and when the size or the length is 0.
  ORVANE_TRY_ASSIGN(std::optional<std::int64_t> bit_rate, read.get_opt_i64(2));
  // Ends the select before the same table is updated.
  read.reset();
  const auto kind = audio_core::format_kind_from_ext(format.value_or(""));
  if (kind != audio_core::FormatKind::Wav && kind != audio_core::FormatKind::Aiff && seconds > 0 && size > 0) {
    // Bytes to kilobits per second: 160000 bytes over 10 seconds give 1280000 bits / 10 / 1000 =
    // 128.
    const double kbps = static_cast<double>(size) * 8.0 / seconds / 1000.0;
    // Clamped before the cast, since converting a double outside the integer's range is undefined.
    // The fraction is dropped: 127.9 becomes 127.
    bit_rate = static_cast<std::int64_t>(static_cast<std::uint32_t>(std::clamp(kbps, 0.0, 4294967295.0)));
  }
  ORVANE_TRY_ASSIGN(auto stmt, c.prepare("UPDATE lib.files SET total_samples = ?1, duration_ms = ?2, bit_rate = ?3 "
                                         "WHERE id = ?4 AND total_samples IS NOT ?1"));
  ORVANE_TRY(stmt.bind(1, static_cast<std::int64_t>(length.frames)));
  ORVANE_TRY(stmt.bind(2, audio_core::whole_ms_of_seconds(seconds)));
  if (bit_rate) {
    ORVANE_TRY(stmt.bind(3, *bit_rate));
  } else {
    ORVANE_TRY(stmt.bind_null(3));
  }
  ORVANE_TRY(stmt.bind(4, file_id));
  ORVANE_TRY_ASSIGN(const auto changed, stmt.execute());
  // The index hears of it once the run ends; a program killed before then
  // finds the mark at its next start.
  if (changed > 0) ORVANE_TRY(mark_owed_lengths(c));
  return changed > 0;
}

}  // namespace

// Stores what one job produced. The row carries the size and time known before the analysis, and
// each check compares with those. Discarded means the file or row changed, the file could not be
// read, or the library transaction failed; Stopped is returned before anything is written. Stored
// can still come with a store_error, as when the waveform was refused but the embedding went in,
// so the flags in results have to be read as well.
StoreOutcome store_analysis_results(dbs::Db& db, SimilarityState* similarity, std::uint32_t library_id,
                                    const std::string& library_uuid, const WorkItem& item,
                                    const RowBeforeAnalysis& row, AnalysisResults& results,
                                    std::int64_t now_secs, const std::function<bool()>& stop_requested) {
  const std::string lib = std::to_string(library_id);
  // 1. The file must not have changed while it was decoded.
  std::optional<std::uint64_t> hash;
  bool stat_matches = identity_matches(item.path, row);
  if (stat_matches) {
    hash = dbs::compute_chunk_hash(item.path);
    // Checked again because hashing takes time: a file rewritten meanwhile could give a hash of
    // mixed content, or of content that was never analysed.
    stat_matches = identity_matches(item.path, row);
  }
  if (!stat_matches || !hash) {
    logging::record(Level::Warn, kLog,
                    "解析中にファイルが変わったか読めないため、解析結果を書かずに破棄します (既存の解析結果は残します)",
                    {{"library_id", lib}, {"file_id", text(item.file_id)},
                     {"path", dbs::path_to_display_string(item.path)},
                     {"stat_matches", stat_matches ? "true" : "false"}});
    if (similarity != nullptr) {
      // Parked until a scan has seen the new file (listed as waiting for a rescan).
      std::lock_guard lock(similarity->discarded_rows_lock());
      similarity->discarded_rows()[library_uuid][item.file_id] = {row.size_bytes, row.modified_at};
    }
    return StoreOutcome::Discarded;
  }

  // 2. The embedding first, in its own transaction, then into the index.
  std::optional<PreviousEmbedding> previous;
  if (results.embedding) {
    // A stop asked while the file was hashed ends the run before anything is written.
    if (stop_requested && stop_requested()) return StoreOutcome::Stopped;
    auto committed = commit_embedding(db, library_uuid, item.file_id, *results.embedding, now_secs);
    // A refused embedding does not end the job: the waveform can still be stored below.
    if (!committed) {
      logging::record(store_failure_level(committed.error().display()), kLog, "埋め込みの保存に失敗 (次サイクルで再試行)",
                      {{"library_id", lib}, {"file_id", text(item.file_id)}, {"error", committed.error().display()}});
      results.store_error = committed.error().display();
    } else {
      // Set together with embedding_committed, on which the take-back below relies when it reads
      // the previous value.
      previous = std::move(*committed);
      results.embedding_committed = true;
      // Staged only after the commit, so the index does not take up a value the database refused.
      stage(similarity, library_id, item.file_id, *results.embedding);
    }
  }

  // 3. One library transaction: the hash guarded by the row's size and time,
  // then the waveform.
  auto tx = dbs::db::with_library_mut_existing(
      db, library_uuid, [&](dbs::Connection& c) -> Result<TxResult, dbs::DbError> {
        TxResult r;
        ORVANE_TRY(c.execute_batch("BEGIN DEFERRED"));
        ORVANE_TRY_ASSIGN(auto update, c.prepare("UPDATE lib.files SET chunk_hash = ?1 WHERE id = ?2 AND "
                                             "size_bytes = ?3 AND modified_at = ?4"));
        // SQLite integers are signed, so the hash keeps its 64 bits but may read as negative: a
        // hash of all one bits is stored as -1.
        ORVANE_TRY(update.bind(1, static_cast<std::int64_t>(*hash)));
        ORVANE_TRY(update.bind(2, item.file_id));
        ORVANE_TRY(update.bind(3, row.size_bytes));
        ORVANE_TRY(update.bind(4, row.modified_at));
        ORVANE_TRY_ASSIGN(auto changed, update.execute());
        // Size and time are part of the WHERE clause, so a row that was updated or deleted during
        // the analysis matches nothing and the count is 0. The rollback comes before any other
        // write of this transaction.
        if (changed != 1) {
          ORVANE_TRY(c.execute_batch("ROLLBACK"));
          r.outcome = TxOutcome::RowChanged;
          return r;
        }
        // A sample rate of 0 would be a divisor in store_decoded_length. An error from that call
        // fails the whole transaction, unlike a refused waveform.
        if (results.length && results.length->sample_rate != 0) {
          ORVANE_TRY_ASSIGN(r.length_corrected, store_decoded_length(c, item.file_id, *results.length));
        }
        // A lambda of its own, so that a failing step returns here as a value to look at; written
        // inline, the same macros would leave the whole transaction with an error and a good
        // embedding would be lost with it.
        auto insert = [&]() -> Result<void, dbs::DbError> {
          ORVANE_TRY_ASSIGN(auto stmt, c.prepare(
              "INSERT OR REPLACE INTO wf.waveforms (file_id, peaks, spectrum, generated_at, extractor_ver)\n"
              "         VALUES (?1, ?2, ?3, ?4, 1)"));
          ORVANE_TRY(stmt.bind(1, item.file_id));
          const auto& blobs = *results.waveform;
          ORVANE_TRY(stmt.bind(2, std::span<const std::byte>(blobs.peaks)));
          if (blobs.spectrum) {
            ORVANE_TRY(stmt.bind(3, std::span<const std::byte>(*blobs.spectrum)));
          } else {
            // A waveform without a spectrum is still stored, with NULL in that column.
            ORVANE_TRY(stmt.bind_null(3));
          }
          ORVANE_TRY(stmt.bind(4, now_secs));
          ORVANE_TRY(stmt.execute());
          return {};
        };
        if (!results.waveform) {
          // nothing to insert
        } else if (auto inserted = insert(); !inserted) {
          logging::record(store_failure_level(inserted.error().display()), kLog, "波形の保存に失敗",
                          {{"library_id", lib}, {"file_id", text(item.file_id)},
                           {"error", inserted.error().display()}});
          // The first error is kept, so a refused embedding is not hidden by a later waveform
          // error.
          if (!results.store_error) results.store_error = inserted.error().display();
        } else {
          r.waveform_stored = true;
        }
        // Hash and length are not kept on their own: with neither a waveform nor an embedding
        // stored, the rollback takes them back too.
        if (!r.waveform_stored && !results.embedding_committed) {
          ORVANE_TRY(c.execute_batch("ROLLBACK"));
          r.outcome = TxOutcome::NothingStored;
          return r;
        }
        ORVANE_TRY(c.execute_batch("COMMIT"));
        r.outcome = TxOutcome::Committed;
        return r;
      });
  TxResult result;
  if (tx) {
    result = *tx;
  } else {
    // The outcome stays at its default, Failed, which the steps below act on.
    result.error = tx.error().display();
  }

  // The flags were raised inside the transaction. A length corrected before a rollback is no
  // longer in the row, so each flag holds only together with a commit.
  results.waveform_stored = result.waveform_stored && result.outcome == TxOutcome::Committed;
  results.length_corrected = result.length_corrected && result.outcome == TxOutcome::Committed;
  // Reached after RowChanged or Failed, since NothingStored requires that no embedding was
  // committed. Clearing the flag afterwards keeps the caller from counting an embedding that was
  // withdrawn.
  if (results.embedding_committed && result.outcome != TxOutcome::Committed) {
    take_back_embedding(db, similarity, library_id, library_uuid, item.file_id, *results.embedding, *previous);
    results.embedding_committed = false;
  }
  switch (result.outcome) {
    case TxOutcome::NothingStored:
      // Not logged here, as a refused embedding or waveform was recorded where it happened.
      return StoreOutcome::NothingStored;
    case TxOutcome::Failed:
      logging::record(store_failure_level(result.error), kLog, "チャンクハッシュの保存に失敗 (このジョブの解析結果を破棄して作り直し)",
                      {{"library_id", lib}, {"file_id", text(item.file_id)}, {"error", result.error}});
      if (!results.store_error) results.store_error = result.error;
      return StoreOutcome::Discarded;
    case TxOutcome::RowChanged:
      logging::record(Level::Warn, kLog, "解析中に行が更新されたため、このジョブの解析結果を破棄して作り直します",
                      {{"library_id", lib}, {"file_id", text(item.file_id)},
                       {"path", dbs::path_to_display_string(item.path)}});
      return StoreOutcome::Discarded;
    case TxOutcome::Committed:
      break;
  }

  // 4. A running full scan learns that this file's waveform is current.
  if (row.full_gen != 0) {
    auto stamped = dbs::db::with_core_mut(db, [&](dbs::Connection& c) -> Result<void, dbs::DbError> {
      // Stamps the scan's generation only on the parts this job stored. With generation 7 and only
      // a waveform, a new row gets wf_gen 7 and emb_gen 0, while an existing row with 5 and 5
      // becomes 7 and 5. The EXISTS test keeps a library that is no longer listed from gaining a
      // row.
      ORVANE_TRY_ASSIGN(auto stmt, c.prepare(
          "INSERT INTO file_scan_gens (library_uuid, file_id, wf_gen, emb_gen)\n"
          "             SELECT ?1, ?2, CASE WHEN ?4 THEN ?3 ELSE 0 END, CASE WHEN ?5 THEN ?3 ELSE 0 END\n"
          "             WHERE EXISTS (SELECT 1 FROM libraries WHERE uuid = ?1)\n"
          "             ON CONFLICT(library_uuid, file_id) DO UPDATE SET\n"
          "                 wf_gen = CASE WHEN ?4 THEN ?3 ELSE wf_gen END,\n"
          "                 emb_gen = CASE WHEN ?5 THEN ?3 ELSE emb_gen END"));
      ORVANE_TRY(stmt.bind(1, std::string_view(library_uuid)));
      ORVANE_TRY(stmt.bind(2, item.file_id));
      ORVANE_TRY(stmt.bind(3, row.full_gen));
      ORVANE_TRY(stmt.bind(4, std::int64_t{results.waveform_stored ? 1 : 0}));
      ORVANE_TRY(stmt.bind(5, std::int64_t{results.embedding_committed ? 1 : 0}));
      ORVANE_TRY(stmt.execute());
      return {};
    });
    // The results are committed by now, so a missing stamp is only logged and the job still counts
    // as stored.
    if (!stamped) {
      logging::record(Level::Warn, kLog, "世代印の保存に失敗 (次のサイクルで作り直します)",
                      {{"library_id", lib}, {"file_id", text(item.file_id)},
                       {"error", stamped.error().display()}});
    }
  }
  return StoreOutcome::Stored;
}

}  // namespace orvane::domain::similarity
