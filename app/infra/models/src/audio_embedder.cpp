/*
 * Turns audio windows into pooled embeddings and loads the sessions that do so. For each window,
 * embed_window computes the log-mel matrix, hands it to run_model and folds the result into the
 * caller's accumulator, which carries the state between windows. Loading goes from clap_model_path
 * to load_audio_embedder_pool, which opens each session through open_audio_embedder and treats
 * failure as a smaller or empty pool, not an error.
 */
#include "infra_models/audio_embedder.h"

#include <chrono>

#include "base/logging.h"

namespace orvane::infra::models {
namespace {

using Clock = std::chrono::steady_clock;
using logging::Level;
constexpr std::string_view kLog = "orvane::similarity";

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

}  // namespace

Result<std::vector<float>, std::string> AudioEmbedder::run_model(const LogMel& mel) {
  // The shape below is built from `frames`, so the flat values must hold exactly frames * 64
  // floats. Zero frames with no values passes this check.
  if (mel.values.size() != mel.frames * kMelBands) return unexpected(std::string("log-mel size mismatch"));
  InputTensor input{"input_features", {1, 1, static_cast<std::int64_t>(mel.frames), static_cast<std::int64_t>(kMelBands)},
                    mel.values};
  const std::string output = "audio_embeds";
  auto ran = session_->run(std::span(&input, 1), std::span(&output, 1));
  if (!ran) return unexpected(std::move(ran).error());
  // One output name was requested, so index 0 is "audio_embeds"; its values are moved out, not
  // copied.
  return std::move((*ran)[0].values);
}

Result<void, std::string> AudioEmbedder::embed_window(EmbeddingAccumulator& acc, std::span<const float> samples) {
  auto started = Clock::now();
  const LogMel mel = front_.compute(samples);
  acc.mel_ms += ms_since(started);
  started = Clock::now();
  auto embedding = run_model(mel);
  if (!embedding) return unexpected(std::move(embedding).error());
  // Reached only after a successful run: a failed window adds to neither infer_ms nor the window
  // count, and leaves the pooled vector as it was.
  acc.infer_ms += ms_since(started);
  acc.add(*embedding);
  return {};
}

std::optional<std::filesystem::path> clap_model_path(const std::filesystem::path& resource_dir,
                                                     const std::filesystem::path& data_dir) {
  for (const auto& base : {resource_dir, data_dir}) {
    // An empty base would make the candidate relative, and so looked up in the working folder.
    if (base.empty()) continue;
    auto candidate = base / "models" / "clap" / kAudioModelFile;
    std::error_code ec;
    // With the error_code overload, a file system error counts as "not found" and the search moves
    // on instead of throwing.
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

Result<std::unique_ptr<AudioEmbedder>, std::string> open_audio_embedder(const std::filesystem::path& model,
                                                                        int intra_op_threads) {
  auto session = open_inference_session(model, intra_op_threads);
  if (!session) return unexpected(std::move(session).error());
  return std::make_unique<AudioEmbedder>(std::move(*session));
}

std::vector<std::unique_ptr<AudioEmbedder>> load_audio_embedder_pool(const std::optional<std::filesystem::path>& model,
                                                                     std::size_t requested) {
  std::vector<std::unique_ptr<AudioEmbedder>> pool;
  if (!model) {
    logging::record(Level::Warn, kLog, "CLAP 音声モデルが見つかりません。似た音検索の埋め込みを無効化します (波形生成は継続)");
    return pool;
  }
  const std::size_t count = requested <= 1 ? 1 : requested;
  const int threads = requested <= 1 ? 2 : 1;
  for (std::size_t i = 0; i < count; ++i) {
    auto embedder = open_audio_embedder(*model, threads);
    if (!embedder) {
      if (pool.empty()) {
        logging::record(Level::Warn, kLog, "CLAP モデルのロードに失敗", {{"error", embedder.error()}});
        return pool;
      }
      // A later failure keeps the sessions already loaded: with 4 requested and the third failing,
      // the pool holds 2.
      logging::record(Level::Warn, kLog, "CLAP セッションの追加ロードに失敗 — 縮退プールで継続",
                      {{"error", embedder.error()}, {"loaded", std::to_string(pool.size())},
                       {"requested", std::to_string(count)}});
      break;
    }
    pool.push_back(std::move(*embedder));
  }
  logging::record(Level::Info, kLog, "CLAP 埋め込みセッションプールをロードしました",
                  {{"path", model->string()}, {"sessions", std::to_string(pool.size())},
                   {"intra_threads", std::to_string(threads)}});
  return pool;
}

}  // namespace orvane::infra::models
