/*
 * Turns one audio file into analysis inputs in a single decode: the header is parsed, a sample
 * reader is opened from it, and the same pass hands blocks to the waveform sink and mono segments
 * to the embedder. Failures are sorted by where they occur, so the caller can tell a bad file from
 * an absent one or from a missing decoder library. The only state shared between calls is one
 * atomic flag that limits the missing-library warning.
 */
#include "analysis_decode.h"

#include <atomic>
#include <chrono>
#include <system_error>

#include "audio_core/decoder_library.h"
#include "audio_core/probe.h"
#include "base/logging.h"
#include "domain_similarity/analysis_run.h"
#include "scan/block_decode.h"

namespace orvane::domain::similarity {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::string_view kLog = "orvane::similarity";

// Set once the log has said the decoder library is missing, cleared when a
// compressed file opens again: one warning per outage, not one per file.
std::atomic<bool> g_decoder_missing_told{false};

void tell_decoder_missing(const std::string& why) {
  // The exchange tests and sets in one step, so when several threads hit the missing library
  // together only one of them logs.
  if (g_decoder_missing_told.exchange(true)) return;
  logging::record(logging::Level::Warn, kLog,
                  "デコーダーライブラリ (FFmpeg: " + std::string(audio_core::kDecoderLibraryNames) +
                      ") を読み込めないため、圧縮形式 (FLAC / MP3 / AAC / Ogg) のファイルは解析できません "
                      "(ファイルの不正ではありません。ライブラリを入れて再起動すると解析します)",
                  {{"error", why}});
}

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

}  // namespace

Result<AnalysisDecode, AnalysisDecodeError> decode_for_analysis(const std::filesystem::path& path, bool want_waveform,
                                                                infra::models::AudioEmbedder* embedder) {
  const auto t0 = Clock::now();
  auto info = audio_core::parse_audio_file(path);
  std::optional<infra::scan::SampleReader> reader;
  if (info) {
    auto opened = infra::scan::open_sample_reader(path.string(), *info);
    if (!opened && opened.error().kind == infra::scan::SampleOpenError::Kind::DecoderMissing) {
      tell_decoder_missing(opened.error().detail);
      // A file that ends before its stream does is not one that only lacks
      // the decoder: it fails as what it is.
      if (info->stream_cut_off) {
        return unexpected(AnalysisDecodeError{DecodeFailure::Failed, "ファイルが途中で切れています: " + opened.error().detail});
      }
      return unexpected(AnalysisDecodeError{DecodeFailure::DecoderMissing, opened.error().detail});
    }
    if (opened) {
      // Only a compressed file proves that the library loads. Files of another kind open without
      // touching the flag, so they cannot cause a second warning in the same outage.
      if (opened->kind() == infra::scan::SampleDecoderKind::Compressed) g_decoder_missing_told.store(false);
      reader = std::move(*opened);
    }
  }
  if (!reader) {
    std::error_code ec;
    // A lookup error counts as not present, so the file is reported as Missing rather than
    // Unopenable.
    const bool present = std::filesystem::exists(path, ec) && !ec;
    return unexpected(AnalysisDecodeError{present ? DecodeFailure::Unopenable : DecodeFailure::Missing, {}});
  }
  AnalysisDecode out;
  out.open_ms = ms_since(t0);
  // The reader is moved into the decode below, so everything needed from its info is copied out
  // first.
  out.sample_rate = reader->info().sample_rate;
  const std::uint32_t channels = reader->info().channels;
  const std::uint64_t frames = reader->info().total_samples;
  if (want_waveform && channels != 0) out.sink.emplace(new_waveform_sink(channels, frames, reader->info().sample_rate));
  out.embedded = embedder != nullptr;
  std::optional<infra::scan::MonoSegmentOptions> mono;
  if (out.embedded) {
    // The callback writes into out.windows by reference, so out must stay in place until the
    // decode returns.
    mono = infra::scan::MonoSegmentOptions{
        [&](std::span<const float> segment) -> Result<void, std::string> { return embedder->embed_window(out.windows, segment); },
        embedding_window_stride(frames, reader->info().sample_rate)};
  }
  const auto t1 = Clock::now();
  auto decoded = infra::scan::decode_file_blocks(
      std::move(*reader),
      [&](std::span<const float> block) {
        if (!out.sink) return;
        out.sink->analysis.analyse_block(block.data(), block.size());
        // A block holds the samples of all channels, so 4096 floats of a stereo file are 2048
        // frames. A sink exists only when channels is not zero, which keeps this division valid.
        out.sink->received_frames += block.size() / channels;
      },
      mono);
  out.decode_ms = ms_since(t1);
  out.total_ms = ms_since(t0);
  if (!decoded) return unexpected(AnalysisDecodeError{DecodeFailure::Failed, decoded.error()});
  // Zero frames without an error is a kind of its own. It carries the timings because the caller
  // still counts the file as decoded work.
  if (*decoded == 0) return unexpected(AnalysisDecodeError{DecodeFailure::Empty, {}, out.open_ms, out.decode_ms});
  out.frames = *decoded;
  return out;
}

}  // namespace orvane::domain::similarity
