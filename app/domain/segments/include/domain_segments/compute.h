#pragma once
// One file to its segments in two passes: the whole file decoded once for the
// level envelope and the regions, then only each region's probe windows
// decoded, brought to 48 kHz mono and embedded; a region keeps the element-wise
// maximum over its windows. Runs on the segment worker.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "audio_core/audio_file_info.h"
#include "audio_core/compressed_reader.h"
#include "audio_core/pcm_decoder.h"
#include "base/result.h"
#include "domain_segments/host.h"
#include "domain_segments/types.h"

namespace orvane::domain::segments {

inline constexpr std::size_t kModelWindowSamples = 480000;
inline constexpr std::size_t kReadBlockFrames = 4096;

// The session and the time it was last used; the worker's alone.
struct SessionSlot {
  std::unique_ptr<SegmentModel> model;
  std::optional<SegmentHost::Clock::time_point> last_use;
};

struct ComputeError {
  enum class Kind { Decode = 0, Inference = 1, Cancelled = 2 } kind;
  std::string text;
};

// A decoder of one pass: the PCM decoder for WAV and AIFF, the compressed
// reader for the rest, with the position of the next frame it delivers.
class SegmentDecoder {
 public:
  static std::optional<SegmentDecoder> open(const std::filesystem::path& path,
                                            const audio_core::AudioFileInfo& info);
  std::uint32_t channels() const { return channels_; }
  std::uint64_t total_frames() const { return total_frames_; }
  std::uint64_t position() const { return position_; }
  // Up to `frames` interleaved frames into `out`; an error counts as the end.
  std::size_t read_block(std::vector<float>& out, std::size_t frames);
  // Hands the frames of [start, end) to `sink` in blocks; the frames handed.
  std::uint64_t decode_range(std::uint64_t start, std::uint64_t end,
                             const std::function<void(std::span<const float>)>& sink);

 private:
  bool position_at(std::uint64_t start);
  std::variant<audio_core::PcmDecoder, audio_core::CompressedReader> reader_;
  std::filesystem::path path_;
  audio_core::AudioFileInfo info_;
  std::uint32_t channels_ = 1;
  std::uint64_t total_frames_ = 0;
  std::uint64_t position_ = 0;
  SegmentDecoder(std::variant<audio_core::PcmDecoder, audio_core::CompressedReader> reader,
                 std::filesystem::path path, audio_core::AudioFileInfo info);
};

void mix_to_mono(std::uint32_t channels, std::span<const float> interleaved,
                 std::vector<float>& mono);
std::vector<float> resample_to_48k(std::span<const float> samples, std::uint32_t rate);
// 480,000 samples: the window's first 480,000, or the window repeated while a
// whole copy fits, the rest zero.
std::vector<float> prepare_model_input(std::span<const float> window);
void normalize_l2(std::vector<float>& v);
struct Quantized {
  std::vector<std::int8_t> bytes;
  float scale = 0.0f;
};
Quantized quantize_segment_vector(std::span<const float> v);

// Creates the session on first use (logged) and runs one window.
Result<std::vector<float>, std::string> load_segments_session(SessionSlot& slot, SegmentHost& host,
                                                              std::span<const float> window);

// Errors: Decode with the texts of the failure table, Inference with the
// model's text, Cancelled when `cancel` is set or the program exits. Nothing
// partial is returned.
Result<SegmentEmbeddings, ComputeError> compute_segment_embeddings(
    const std::filesystem::path& path, SessionSlot& slot, SegmentHost& host,
    const std::atomic<bool>& cancel);

}  // namespace orvane::domain::segments
