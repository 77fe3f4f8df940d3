#pragma once
// The audio model: one session with its log-mel front end, used by one
// thread at a time. A 10-second window (480,000 samples at 48 kHz) becomes
// "input_features" [1, 1, frames, 64]; "audio_embeds" is the window's
// embedding, read as one flat vector.
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "infra_models/embedding_pool.h"
#include "infra_models/inference_session.h"
#include "infra_models/log_mel.h"

namespace orvane::infra::models {

inline constexpr const char* kAudioModelFile = "audio_model_quantized.onnx";

class AudioEmbedder {
 public:
  AudioEmbedder(std::unique_ptr<InferenceSession> session) : session_(std::move(session)) {}

  const LogMelFrontEnd& front_end() const { return front_; }
  // The window embedding of a log-mel matrix. Errors: the runtime's text.
  Result<std::vector<float>, std::string> run_model(const LogMel& mel);
  // Log-mel, model run and pooling of one window into `acc`; on a model
  // error `acc` keeps everything but the log-mel time.
  Result<void, std::string> embed_window(EmbeddingAccumulator& acc, std::span<const float> samples);

 private:
  LogMelFrontEnd front_;
  std::unique_ptr<InferenceSession> session_;
};

// The audio model file: "models/clap/audio_model_quantized.onnx" in the
// resource folder, else in the program's data folder; nothing when neither
// exists. No other place (no variable, no working folder) is looked at.
std::optional<std::filesystem::path> clap_model_path(const std::filesystem::path& resource_dir,
                                                     const std::filesystem::path& data_dir);

Result<std::unique_ptr<AudioEmbedder>, std::string> open_audio_embedder(const std::filesystem::path& model,
                                                                        int intra_op_threads);

// `requested` embedders (0 or 1: one with 2 threads; more: 1 thread each), as
// many as load; nothing when the model is missing or the first fails. Logged.
std::vector<std::unique_ptr<AudioEmbedder>> load_audio_embedder_pool(const std::optional<std::filesystem::path>& model,
                                                                     std::size_t requested);

}  // namespace orvane::infra::models
