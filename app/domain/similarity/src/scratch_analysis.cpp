// The scratch area's analysis thread and its cycles.
#include "domain_similarity/scratch_analysis.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <shared_mutex>

#include "analysis_decode.h"
#include "base/logging.h"
#include "database/errors.h"
#include "domain_similarity/index_loader.h"
#include "domain_similarity/quantize.h"
#include "domain_similarity/results_room.h"
#include "domain_similarity/waveform_blob.h"
#include "platform/process.h"

namespace orvane::domain::similarity {
namespace {

using logging::Level;
constexpr std::string_view kLog = "orvane::scratch";
constexpr std::chrono::milliseconds kEventInterval{500};

// What one item still lacks; analyze_scratch_items builds these from the store's rows and clears
// want_embedding when there is no model.
struct Job {
  std::filesystem::path path;
  std::uint64_t size = 0;
  std::uint32_t id = 0;
  bool want_waveform = false;
  bool want_embedding = false;
};

std::string id_text(std::uint32_t id) { return std::to_string(id); }

void warn(std::string message, std::uint32_t id, std::vector<logging::Field> extra = {}, Level level = Level::Warn) {
  std::vector<logging::Field> fields{{"item_id", id_text(id)}};
  for (auto& f : extra) fields.push_back(std::move(f));
  logging::record(level, kLog, message, fields);
}

// Reads little-endian floats whatever the machine's byte order: the bytes 00 00 80 3F give
// 0x3F800000, which is 1.0. The value must hold kEmbeddingDim * 4 bytes; restore_embeddings checks
// that before it calls.
std::vector<float> floats_of(const std::vector<std::byte>& value) {
  std::vector<float> out(kEmbeddingDim);
  for (std::size_t i = 0; i < kEmbeddingDim; ++i) {
    std::uint32_t bits = 0;
    for (int b = 3; b >= 0; --b) bits = (bits << 8) | std::to_integer<std::uint32_t>(value[i * 4 + static_cast<std::size_t>(b)]);
    std::memcpy(&out[i], &bits, sizeof bits);
  }
  return out;
}

// Stored embeddings whose key the index lost (a reload drops staged rows).
void restore_embeddings(ScratchAnalysisHost& host, SimilarityState& similarity) {
  auto stored = host.stored_embeddings();
  if (!stored) {
    logging::record(Level::Warn, kLog, "スクラッチ埋め込みの読み出しに失敗 (シードに使えないまま継続)",
                    {{"error", stored.error()}});
    return;
  }
  std::uint32_t restored = 0;
  for (const StoredScratchEmbedding& row : *stored) {
    {
      // The shared lock ends with this block, because the exclusive lock taken further down on the
      // same thread could not be had while it was held.
      std::shared_lock lock(similarity.index_lock());
      if (similarity.index().indexed_embedding(0, row.id)) continue;
    }
    // A damaged row is passed over alone; the rows after it are still restored.
    if (row.value.size() != kEmbeddingDim * 4) {
      warn("スクラッチの埋め込み BLOB が壊れています (シードに使えません)", row.id);
      continue;
    }
    const std::vector<float> values = floats_of(row.value);
    std::unique_lock lock(similarity.index_lock());
    // Library id 0 stands for the scratch area in the index.
    similarity.index().quantize_embedding(0, row.id, values);
    ++restored;
  }
  if (restored > 0)
    logging::record(Level::Info, kLog, "スクラッチの埋め込みを索引へ復元しました", {{"restored", std::to_string(restored)}});
}

// Whether the item went while it was analysed: the generation moved, or it is
// gone; a failed look-up counts as gone, so nothing of a deleted item is kept.
bool deleted_meanwhile(ScratchAnalysisHost& host, std::uint32_t id, std::uint64_t generation) {
  if (host.deletion_generation() != generation) return true;
  auto exists = host.item_exists(id);
  if (!exists) {
    warn("削除世代の確認に失敗 (安全側に倒して破棄)", id, {{"error", exists.error()}});
    return true;
  }
  return !*exists;
}

// notified holds the sum of failed and analyzed at the last change notice, so comparing the two
// tells whether there is news.
struct Counters {
  std::uint32_t done = 0, failed = 0, analyzed = 0, model_missing = 0, notified = 0, unstored = 0;
  std::optional<std::string> store_error;  // the first refusal's words
};

// Unstored: read, but the store would not take what was made (a full disk):
// not the file's fault, and tried again later.
enum class Outcome { Analyzed, Failed, Skipped, ModelMissing, Unstored };

// Decodes the file once for both results, then stores the waveform, the embedding and the format
// in that order. A refused waveform does not stop the embedding from being tried. store_error must
// come in empty, since any text in it at the end makes the outcome Unstored.
Outcome analyse(ScratchAnalysisHost& host, SimilarityState& similarity, ScratchSessionSlot& slot, const Job& job,
                std::optional<std::string>& store_error) {
  // Read before the decode, so that a deletion at any time during it shows as a moved generation.
  const std::uint64_t generation = host.deletion_generation();
  // Null when no embedding is wanted or no model is loaded; the decode then runs for the waveform
  // alone.
  infra::models::AudioEmbedder* embedder = job.want_embedding && !slot.empty() ? slot.front().get() : nullptr;
  auto decoded = decode_for_analysis(job.path, job.want_waveform, embedder);
  if (!decoded) {
    switch (decoded.error().kind) {
      case DecodeFailure::Missing:
        warn("スクラッチを解析できません: 一時保存ファイルが見つかりません (次回起動時の孤児掃除で回収します)", job.id);
        break;
      case DecodeFailure::Unopenable:
        warn("スクラッチを解析できません: ヘッダ不正 / 未対応形式で開けません", job.id);
        break;
      case DecodeFailure::DecoderMissing:
        break;  // logged once for all files by the decode
      case DecodeFailure::Failed:
        warn("スクラッチの解析 (デコード / 推論) に失敗", job.id, {{"error", decoded.error().detail}});
        break;
      case DecodeFailure::Empty:
        warn("スクラッチを解析できません: サンプルを読めません (空ファイル / データ部欠損)", job.id);
        break;
    }
    return Outcome::Failed;
  }
  // Nothing has been stored yet, so leaving here leaves the item as it was for a later run.
  if (host.exiting()) return Outcome::Skipped;
  if (deleted_meanwhile(host, job.id, generation)) {
    logging::record(Level::Debug, kLog, "解析中に削除されたため結果を破棄します", {{"item_id", id_text(job.id)}});
    return Outcome::Skipped;
  }
  bool waveform_ok = !job.want_waveform;
  bool embed_ok = !job.want_embedding;
  bool model_missing = false;
  // No embedding wanted means either that it is already stored or that the model is absent and the
  // flag was cleared. The store tells the two apart, and a failed look-up counts as absent.
  if (!job.want_embedding) {
    auto exists = host.embedding_exists(job.id);
    if (!exists)
      warn("埋め込みの有無を確認できませんでした (未生成として扱います)", job.id, {{"error", exists.error()}});
    model_missing = !(exists && *exists);
  }
  if (decoded->sink) {
    auto blobs = serialize_waveform_blob(0, job.id, std::move(*decoded->sink));
    if (!blobs) {
      warn("スクラッチの波形 BLOB を作れませんでした (波形は表示されません)", job.id);
    } else {
      std::optional<std::span<const std::byte>> spectrum;
      if (blobs->spectrum) spectrum = std::span<const std::byte>(*blobs->spectrum);
      // The spectrum is only a view into blobs, which therefore has to live until this call
      // returns.
      if (auto stored = host.store_waveform(job.id, blobs->peaks, spectrum); !stored) {
        warn("スクラッチの波形保存に失敗", job.id, {{"error", stored.error()}}, store_failure_level(stored.error()));
        store_error = stored.error();
      } else {
        waveform_ok = true;
      }
    }
  }
  if (embedder) {
    // Asked a second time because the item may have been deleted while its waveform was being made
    // and stored.
    if (deleted_meanwhile(host, job.id, generation)) {
      logging::record(Level::Debug, kLog, "解析中に削除されたため埋め込みを保存しません", {{"item_id", id_text(job.id)}});
      return Outcome::Skipped;
    }
    auto& pooled = decoded->windows.pooled;
    if (!pooled || pooled->size() != kEmbeddingDim) {
      warn("スクラッチの埋め込みを作れませんでした (類似検索のシードにできません)", job.id);
    } else {
      // Normalized in place first, so the store and the index receive the same vector.
      infra::models::normalize_embedding(*pooled);
      if (auto stored = host.store_embedding(job.id, embedding_to_bytes(*pooled)); !stored) {
        warn("スクラッチの埋め込み保存に失敗 (次の機会に再試行)", job.id, {{"error", stored.error()}},
             store_failure_level(stored.error()));
        // Keeps the waveform's refusal if there was one, as the first error is the one reported.
        if (!store_error) store_error = stored.error();
      } else {
        embed_ok = true;
        // Staged only once the store has accepted it, so a refused embedding is not searchable
        // from here and is made again on the retry.
        similarity.stage_scratch_embedding(job.id, *pooled);
      }
    }
  }
  // 96000 frames at 48000 Hz give 2.0 seconds; a sample rate of 0 gives no length instead of a
  // division by zero.
  const std::optional<double> decoded_seconds =
      decoded->sample_rate != 0 ? std::optional(static_cast<double>(decoded->frames) / decoded->sample_rate)
                                : std::nullopt;
  // The item is passed as complete only when both parts are in place. The call is made for
  // incomplete items too, so the decoded length is still handed over.
  if (auto updated = host.update_format(job.id, waveform_ok && embed_ok && !model_missing, decoded_seconds);
      !updated)
    warn("スクラッチのメタデータ更新に失敗", job.id, {{"error", updated.error()}});
  // A refusal by the store comes before a missing model, because it ends the cycle and brings a
  // timed retry, while ModelMissing lets the cycle go on.
  if (store_error) return Outcome::Unstored;
  if (model_missing) return Outcome::ModelMissing;
  if (waveform_ok && embed_ok) return Outcome::Analyzed;
  warn("スクラッチの解析が完了しませんでした (不足分は再試行されます)", job.id,
       {{"waveform_ok", waveform_ok ? "true" : "false"}, {"embed_ok", embed_ok ? "true" : "false"}});
  return Outcome::Failed;
}

std::uint32_t saturate(std::size_t n) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

std::int64_t ScratchAnalysisHost::now_secs() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 gives 0 and not a negative time.
  return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

// The inverse of floats_of: lowest byte first on any machine, so 1.0 is written as 00 00 80 3F.
std::vector<std::byte> embedding_to_bytes(std::span<const float> embedding) {
  std::vector<std::byte> out(embedding.size() * 4);
  for (std::size_t i = 0; i < embedding.size(); ++i) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &embedding[i], sizeof bits);
    for (std::size_t b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<std::byte>((bits >> (8 * b)) & 0xFF);
  }
  return out;
}

// Runs one cycle over the items that lack a waveform or an embedding, and returns how many wait
// because their results could not be stored. The caller retries on a timer when this is above 0. A
// result of 0 also covers a cycle with nothing to do and a failed listing.
std::uint32_t analyze_scratch_items(ScratchAnalysisHost& host, SimilarityState& similarity, ScratchSessionSlot& slot,
                                    bool retrying) {
  // Done before the listing, so that embeddings lost from the index return even when no item is
  // left to analyse.
  restore_embeddings(host, similarity);
  auto rows = host.unanalysed_items();
  if (!rows) {
    logging::record(Level::Warn, kLog, "スクラッチの未解析列挙に失敗 (次のシグナルで再試行)", {{"error", rows.error()}});
    return 0;
  }
  std::vector<Job> jobs;
  for (const ScratchJobRow& row : *rows) {
    if (row.has_waveform && row.has_embedding) continue;
    if (!row.path) {
      warn("コピーのパスが不正なため解析対象から除外しました", row.id, {{"file_name", row.file_name}});
      continue;
    }
    jobs.push_back({*row.path, row.size_bytes, row.id, !row.has_waveform, !row.has_embedding});
  }
  const bool wants_embedding = std::any_of(jobs.begin(), jobs.end(), [](const Job& j) { return j.want_embedding; });
  // The slot belongs to the caller and outlives the cycle, so the model is looked for again only
  // while the slot is empty and some item needs it.
  if (slot.empty() && wants_embedding) slot = infra::models::load_audio_embedder_pool(host.audio_model_path(), 1);
  // Left for want of the model: a similar search seeded from one of these
  // items wakes this analysis to look for the model again.
  similarity.scratch_analysis().set_waiting(wants_embedding && slot.empty());
  if (jobs.empty()) return 0;
  // Small files go first, so many results show early; the id settles equal sizes and makes the
  // order repeatable.
  std::stable_sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) {
    return a.size != b.size ? a.size < b.size : a.id < b.id;
  });
  if (slot.empty()) {
    // Without a model, items that lack only the embedding are left for later. The others still get
    // their waveform, and analyse reports them as ModelMissing.
    std::erase_if(jobs, [](const Job& j) { return !j.want_waveform; });
    for (Job& j : jobs) j.want_embedding = false;
    if (jobs.empty()) return 0;
  }
  const std::uint32_t total = saturate(jobs.size());
  // Results the data disk has no room for: nothing is decoded for them, and
  // the lamp says why at once (the retry runs once there is room).
  if (!host.data_disk_has_room()) {
    logging::record(Level::Warn, kLog, "データフォルダのディスクに空きがないためスクラッチの解析を見送ります (空きができしだい再試行)",
                    {{"waiting", std::to_string(total)}});
    // Failures from earlier cycles are still shown; if they cannot be counted, 0 is sent.
    std::uint32_t failed = 0;
    if (auto counted = host.count_failed(); counted) failed = *counted;
    host.progress({0, total, false, std::nullopt, failed, 0, total, infra::database::DbError::disk_full().display()});
    // The whole batch counts as unstored, which keeps the caller on its timed retry.
    return total;
  }
  logging::record(retrying ? Level::Debug : Level::Info, kLog, "スクラッチの解析を開始 (ライブラリより優先)",
                  {{"jobs", std::to_string(total)}});
  host.progress({0, total, true, std::nullopt, 0});
  // Progress and change notices have separate clocks, both starting now, so the first of each
  // comes at least kEventInterval later.
  auto progress_at = host.now();
  auto notified_at = progress_at;
  Counters c;
  for (const Job& job : jobs) {
    if (host.exiting()) break;
    // Fresh for each job, so an earlier item's refusal cannot colour this one's outcome.
    std::optional<std::string> store_error;
    switch (analyse(host, similarity, slot, job, store_error)) {
      case Outcome::Analyzed: ++c.analyzed; break;
      case Outcome::ModelMissing: ++c.model_missing; break;
      case Outcome::Skipped: break;
      case Outcome::Unstored:
        ++c.unstored;
        if (!c.store_error) c.store_error = std::move(store_error);
        break;
      case Outcome::Failed:
        ++c.failed;
        // Only this outcome records a failure against the item; a refused store or a missing model
        // is not held against the file.
        if (auto marked = host.mark_failed(job.id, host.now_secs()); !marked)
          warn("解析失敗の記録に失敗 (次サイクルで再試行されます)", job.id, {{"error", marked.error()}});
        break;
    }
    ++c.done;
    // The store took nothing of it: the items after it would be read for
    // nothing, and wait for room as it does.
    if (c.unstored > 0) {
      // With 10 jobs and the refusal at the fourth, done is 4 and the sum is 1 + 6 = 7 items
      // waiting.
      c.unstored = saturate(std::size_t{c.unstored} + (total - c.done));
      break;
    }
    const auto now = host.now();
    if (now - progress_at >= kEventInterval) {
      host.progress({c.done, total, true, std::nullopt, c.failed, 0, c.unstored, c.store_error});
      progress_at = now;
    }
    // Sent only when something was analysed or failed since the last notice, and at most once per
    // interval however fast the items go by.
    if (c.failed + c.analyzed > c.notified && now - notified_at >= kEventInterval) {
      host.notify_changed();
      c.notified = c.failed + c.analyzed;
      notified_at = now;
    }
  }
  std::uint32_t failed_total = c.failed;
  // The host's count also covers items that failed in earlier cycles, so it replaces this cycle's
  // own number when it can be had.
  if (auto counted = host.count_failed(); counted)
    failed_total = *counted;
  else
    logging::record(Level::Warn, kLog, "解析失敗件数の取得に失敗 (このサイクルの件数で代用)", {{"error", counted.error()}});
  // Sent on every way out of the loop, an early exit included, so the run is not left showing as
  // active.
  host.progress({c.done, total, false, std::nullopt, failed_total, 0, c.unstored, c.store_error});
  if (c.unstored == 0)
    logging::record(Level::Info, kLog, "スクラッチの解析が完了",
                    {{"done", std::to_string(c.done)}, {"analyzed", std::to_string(c.analyzed)}, {"failed", std::to_string(c.failed)}});
  // Covers results that came after the last timed notice, without waiting for the interval.
  if (c.failed + c.analyzed > c.notified) host.notify_changed();
  if (c.model_missing > 0)
    logging::record(Level::Warn, kLog,
                    "CLAP モデルが見つからないためスクラッチの埋め込みを作れませんでした (波形は保存済み。類似検索のシードにはまだ使えません)",
                    {{"count", std::to_string(c.model_missing)}});
  if (c.failed > 0)
    logging::record(Level::Warn, kLog, "解析できなかったスクラッチがあります", {{"failed", std::to_string(c.failed)}});
  if (c.unstored > 0)
    logging::record(Level::Warn, kLog, "解析結果を保存できなかったスクラッチがあります (しばらくして自動で再試行)",
                    {{"unstored", std::to_string(c.unstored)}, {"error", c.store_error.value_or("")}});
  return c.unstored;
}

// Sleeps until the signal wakes it, brings the index up to date and runs one cycle. It returns
// when the signal is closed or the host is exiting. The session slot and the unstored count live
// here, across cycles.
void scratch_analysis_loop(ScratchAnalysisHost& host, infra::database::Db& db, SimilarityState& similarity,
                           ScratchAnalysisSignal& signal, std::chrono::milliseconds store_retry) {
  if (auto refused = platform::lower_thread_priority())
    logging::record(Level::Debug, kLog, "スレッド優先度を下げられません (通常優先度で継続)", {{"error", *refused}});
  // Loaded before the first wait, so the first item need not wait for it; an empty slot is tried
  // again by the cycles.
  ScratchSessionSlot slot = infra::models::load_audio_embedder_pool(host.audio_model_path(), 1);
  if (!slot.empty())
    logging::record(Level::Info, kLog, "スクラッチ専用の CLAP セッションを常駐ロードしました (起動時)",
                    {{"sessions", std::to_string(slot.size())}});
  else
    logging::warn(kLog,
                  "スクラッチ専用の CLAP セッションを起動時にロードできませんでした (モデル不在 / 失敗。取り込み時に再試行します)");
  ModelWaitListener listener(similarity.scratch_analysis(), signal);
  std::uint32_t unstored = 0;
  for (;;) {
    // With nothing left unstored there is no reason to wake by time, so the wait has no limit.
    if (unstored == 0) {
      if (!signal.wait()) return;
    } else {
      // While the store would not take results, room may come back
      // meanwhile: nothing else tells of it, so the items are tried again a
      // while later. A retry while the disk still has none does no work and
      // logs one line (a wake is news, and runs the cycle, which looks again).
      const auto waited = signal.wait_for(store_retry);
      if (waited == SimilarityWorkerSignal::Waited::Closed) return;
      if (waited == SimilarityWorkerSignal::Waited::TimedOut && !host.exiting() && !host.data_disk_has_room()) {
        logging::record(Level::Info, kLog, "データフォルダのディスクにまだ空きがないため、スクラッチの解析の再試行を見送ります",
                        {{"waiting", std::to_string(unstored)}});
        // unstored keeps its value, so the next turn is a timed wait again.
        continue;
      }
    }
    if (host.exiting()) return;
    if (auto loaded = load_similarity_index(db, similarity); !loaded) {
      logging::record(Level::Warn, kLog, "埋め込みインデックスのロードに失敗 (次の取り込みで再試行)",
                      {{"error", loaded.error().display()}});
      // The cycle is skipped and unstored is unchanged: a pending retry stays on the timer,
      // otherwise the loop sleeps until the next wake.
      continue;
    }
    // The last argument tells the cycle that it is a retry, which lowers its start message to
    // debug level.
    unstored = analyze_scratch_items(host, similarity, slot, unstored > 0);
  }
}

}  // namespace orvane::domain::similarity
