#pragma once
// Whole-file decoding for the analysis steps (waveform peaks, spectrum,
// embeddings): one pass from start to end in 4096-frame blocks, optionally
// with a mono copy cut into 10-second segments at 48 kHz.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio_core/audio_file_info.h"
#include "base/result.h"

namespace orvane::infra::scan {

inline constexpr std::size_t kDecodeBlockFrames = 4096;
inline constexpr std::uint32_t kSegmentSeconds = 10;
inline constexpr std::uint32_t kSegmentRate = 48000;
inline constexpr std::size_t kSegmentSamples = kSegmentRate * kSegmentSeconds;

enum class SampleDecoderKind { Pcm, Compressed };

// An opened file, ready for one pass. Move-only; closes its decoder when
// destroyed.
class SampleReader {
 public:
  struct Decoder;
  SampleReader(audio_core::AudioFileInfo info, SampleDecoderKind kind,
               std::unique_ptr<Decoder> decoder);
  SampleReader(SampleReader&&) noexcept;
  SampleReader& operator=(SampleReader&&) noexcept;
  ~SampleReader();

  const audio_core::AudioFileInfo& info() const { return info_; }
  SampleDecoderKind kind() const { return kind_; }
  Decoder& decoder() { return *decoder_; }

 private:
  audio_core::AudioFileInfo info_;
  SampleDecoderKind kind_;
  std::unique_ptr<Decoder> decoder_;
};

// Why a file could not be opened for its pass.
struct SampleOpenError {
  enum class Kind {
    Unreadable,     // the path, the parse result or the file itself
    DecoderMissing  // the decoder library is not on this machine; the file may be fine
  } kind = Kind::Unreadable;
  std::string detail;  // the decoder's or the loader's words, when they gave any
};

// Picks the decoder from the parse result: the compressed reader for FLAC,
// MP3, AAC/M4A and Ogg, the PCM decoder for everything else. Unreadable when
// the path is not valid UTF-8, the parse result has 0 channels, or the
// decoder cannot open the file; DecoderMissing when the decoder library
// cannot be loaded. Blocks on file I/O; any thread.
Result<SampleReader, SampleOpenError> open_sample_reader(std::string_view path,
                                                         const audio_core::AudioFileInfo& info);

// Receives one finished segment of exactly kSegmentSamples samples.
using SegmentSink = std::function<Result<void, std::string>(std::span<const float>)>;
// Receives each decoded block: interleaved samples in file order.
using BlockSink = std::function<void(std::span<const float>)>;

struct MonoSegmentOptions {
  SegmentSink sink;
  // Only every stride-th segment (0, stride, 2 x stride, ...) is downmixed and
  // delivered; the others are only counted. 0 counts as 1.
  std::uint32_t stride = 1;
};

// Decodes the whole file and returns the frames decoded. A decoder error ends
// the pass early like the end of the file (a partial segment is still
// delivered). The only error is the segment sink's, which stops the pass at
// once. Allocates the block buffer and one segment up front, nothing per
// block. Blocks; any thread.
Result<std::uint64_t, std::string> decode_file_blocks(SampleReader reader,
                                                      const BlockSink& block_sink,
                                                      const std::optional<MonoSegmentOptions>& mono);

// Reads up to `frames` frames into `out` (room for frames x channels); 0 at the
// end, nothing on a read error.
using FrameReader = std::function<std::optional<std::size_t>(float* out, std::size_t frames)>;

// The pass itself over any frame source, with the channel count and sample
// rate already decided (0 is taken as 1 for both).
Result<std::uint64_t, std::string> decode_frame_blocks(const FrameReader& read,
                                                       std::uint32_t channels,
                                                       std::uint32_t sample_rate,
                                                       const BlockSink& block_sink,
                                                       const std::optional<MonoSegmentOptions>& mono);

// Mono samples converted to 48 kHz by linear interpolation: output length
// round(n x 48000 / rate), sample i taken at i x rate / 48000 between its two
// neighbours (limited to the last input). Empty input or rate 0: empty.
std::vector<float> resample_to_48k(std::span<const float> samples, std::uint32_t rate);

}  // namespace orvane::infra::scan
