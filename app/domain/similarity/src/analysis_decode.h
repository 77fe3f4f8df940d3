#pragma once
// One file's analysis pass: open it, decode it once and feed the waveform
// accumulators and, with an embedder, the ten-second windows of the audio
// model. Shared by the library runs and the scratch analysis.
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "domain_similarity/waveform_blob.h"
#include "infra_models/audio_embedder.h"
#include "infra_models/embedding_pool.h"

namespace orvane::domain::similarity {

struct AnalysisDecode {
  std::optional<WaveformSink> sink;  // a waveform was wanted and the file has channels
  infra::models::EmbeddingAccumulator windows;  // filled when an embedder was given
  bool embedded = false;
  double open_ms = 0, decode_ms = 0, total_ms = 0;
  std::uint64_t frames = 0;  // decoded, to the stream's end
  std::uint32_t sample_rate = 0;
};

enum class DecodeFailure {
  Unopenable,  // present, but the header is bad or the format not supported
  DecoderMissing,  // the decoder library is not on this machine (detail: the loader's words)
  Missing,     // not on disk
  Failed,      // decoding or inference failed (detail)
  Empty,       // no samples (open_ms and decode_ms are still set)
};
struct AnalysisDecodeError {
  DecodeFailure kind = DecodeFailure::Failed;
  std::string detail;
  double open_ms = 0, decode_ms = 0;
};

// A missing decoder library is logged here, once until a compressed file
// opens again (DecoderMissing to the caller, which adds nothing per file).
Result<AnalysisDecode, AnalysisDecodeError> decode_for_analysis(const std::filesystem::path& path, bool want_waveform,
                                                                infra::models::AudioEmbedder* embedder);

}  // namespace orvane::domain::similarity
