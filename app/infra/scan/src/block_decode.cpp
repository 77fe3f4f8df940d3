// One decoding pass over a whole file for the analysis steps, with the
// optional mono segments of the embedding step.
#include "scan/block_decode.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>

#include "audio_core/compressed_reader.h"
#include "audio_core/pcm_decoder.h"
#include "base/unicode.h"

namespace orvane::infra::scan {

// Exactly one of the two readers is held, and decode_file_blocks picks the matching read call by
// asking the variant which one it is.
struct SampleReader::Decoder {
  std::variant<audio_core::PcmDecoder, audio_core::CompressedReader> d;
};

SampleReader::SampleReader(audio_core::AudioFileInfo info, SampleDecoderKind kind,
                           std::unique_ptr<Decoder> decoder)
    : info_(std::move(info)), kind_(kind), decoder_(std::move(decoder)) {}
// The move operations and the destructor are defaulted below the definition of Decoder, because a
// unique_ptr can only destroy a complete type.
SampleReader::SampleReader(SampleReader&&) noexcept = default;
SampleReader& SampleReader::operator=(SampleReader&&) noexcept = default;
SampleReader::~SampleReader() = default;

Result<SampleReader, SampleOpenError> open_sample_reader(std::string_view path,
                                                         const audio_core::AudioFileInfo& info) {
  using Kind = SampleOpenError::Kind;
  // The path bytes are copied unchanged into a u8string below, which the filesystem library reads
  // as UTF-8, so other encodings are turned away first.
  if (!is_valid_utf8(path)) return unexpected(SampleOpenError{Kind::Unreadable, "the path is not UTF-8"});
  if (info.channels == 0) return unexpected(SampleOpenError{Kind::Unreadable, "no channels"});
  const std::filesystem::path fs_path(std::u8string(path.begin(), path.end()));
  const auto format = audio_core::format_kind_from_ext(info.format_type);
  // This relies on the order of the FormatKind enumerators: Flac and all kinds after it go to the
  // compressed reader, those before it to the PCM decoder. A new kind has to be placed on the
  // right side of Flac.
  if (format >= audio_core::FormatKind::Flac) {
    auto reader = audio_core::open_compressed_reader(fs_path, info);
    if (!reader) {
      const auto& e = reader.error();
      // A missing decoder is reported apart from an unreadable file, so the caller can tell a
      // problem of the installation from one of the file.
      const bool missing = e.kind == audio_core::CompressedReadError::Kind::DecoderMissing;
      return unexpected(SampleOpenError{missing ? Kind::DecoderMissing : Kind::Unreadable, e.display()});
    }
    return SampleReader(info, SampleDecoderKind::Compressed,
                        std::make_unique<SampleReader::Decoder>(
                            SampleReader::Decoder{std::move(*reader)}));
  }
  auto decoder = audio_core::open_pcm_decoder(fs_path, info);
  if (!decoder) return unexpected(SampleOpenError{Kind::Unreadable, decoder.error().message});
  return SampleReader(info, SampleDecoderKind::Pcm,
                      std::make_unique<SampleReader::Decoder>(
                          SampleReader::Decoder{std::move(*decoder)}));
}

// Linear interpolation: output sample i lies at source position i / ratio and blends the two
// neighbours g and h by the fraction f. With a ratio of 2, the samples {0, 1} give positions 0,
// 0.5, 1 and 1.5 and the output {0, 0.5, 1, 1}. Empty input or a zero rate gives an empty result.
std::vector<float> resample_to_48k(std::span<const float> samples, std::uint32_t rate) {
  if (samples.empty() || rate == 0) return {};
  const double ratio = static_cast<double>(kSegmentRate) / rate;
  const auto n = static_cast<std::size_t>(std::llround(static_cast<double>(samples.size()) * ratio));
  const std::size_t last = samples.size() - 1;
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double p = static_cast<double>(i) / ratio;
    const double base = std::floor(p);
    const std::size_t g = std::min(static_cast<std::size_t>(base), last);
    // Past the last sample both neighbours are that sample, so the tail holds its value instead of
    // reading beyond the input.
    const std::size_t h = std::min(g + 1, last);
    const auto f = static_cast<float>(p - base);
    out[i] = samples[g] + (samples[h] - samples[g]) * f;
  }
  return out;
}

namespace {

constexpr std::uint64_t kMaxReserve = 384000ull * kSegmentSeconds;

// The mono copy of the current segment and where the pass stands in it.
class MonoCollector {
 public:
  // Channels and rate must not be zero: the scale divides by the channels, and a segment of zero
  // frames would keep feed looping without progress. decode_frame_blocks raises both to 1
  // beforehand. A stride of 0 counts as 1, since collecting() takes a remainder by it.
  MonoCollector(const MonoSegmentOptions& options, std::uint32_t channels, std::uint32_t rate)
      : sink_(options.sink),
        stride_(options.stride == 0 ? 1 : options.stride),
        rate_(rate),
        channels_(channels),
        segment_frames_(static_cast<std::uint64_t>(rate) * kSegmentSeconds),
        scale_(1.0f / static_cast<float>(channels)) {
    // A damaged header can claim any rate: reserve for sane rates only, grow past them.
    collected_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(segment_frames_, kMaxReserve)));
  }

  // Cuts the block at segment borders, so block and segment lengths need not fit each other. With
  // segments of 100 frames and 90 already seen, a block of 30 is taken as a run of 10, which
  // completes the segment, and a run of 20 that starts the next.
  Result<void, std::string> feed(const float* block, std::size_t frames) {
    while (frames > 0) {
      const auto run = static_cast<std::size_t>(
          std::min<std::uint64_t>(frames, segment_frames_ - seen_));
      // Frames of a skipped segment are not mixed down, but they still advance the position below,
      // which keeps later segments at their place in the file.
      if (collecting()) {
        for (std::size_t f = 0; f < run; ++f) {
          const float* frame = block + f * channels_;
          float sum = 0.0f;
          for (std::uint32_t c = 0; c < channels_; ++c) sum += frame[c];
          collected_.push_back(sum * scale_);
        }
      }
      seen_ += run;
      block += run * channels_;
      frames -= run;
      if (seen_ == segment_frames_) {
        if (auto done = finish(); !done) return done;
      }
    }
    return {};
  }

  // The partial last segment, when the pass ends inside one.
  Result<void, std::string> flush() {
    // Nothing is pending when the file was empty or ended exactly on a segment border; finishing
    // here would hand out an extra silent segment.
    if (seen_ == 0) return {};
    return finish();
  }

 private:
  // With a stride of 3, segments 0, 3 and 6 are collected, so the first one is always included.
  bool collecting() const { return index_ % stride_ == 0; }

  // Closes the current segment, whole or partial. A collected one is converted and handed to the
  // sink; a skipped one only moves the counters. The counters move even when the sink fails, and
  // its error is then returned to end the pass.
  Result<void, std::string> finish() {
    Result<void, std::string> delivered{};
    if (collecting()) {
      std::vector<float> resampled;
      std::span<const float> converted = collected_;
      // `converted` is only a view, so `resampled` is declared outside this block to stay alive
      // until the copy below.
      if (rate_ != kSegmentRate) {
        resampled = resample_to_48k(collected_, rate_);
        converted = resampled;
      }
      // The buffer is reused from segment to segment; without clearing, the part a short segment
      // leaves unfilled would hold sound of the previous one.
      std::fill(segment_.begin(), segment_.end(), 0.0f);
      const std::size_t n = converted.size();
      // Longer input is cut to the segment length. For a length of 10 and 3 samples, the loop
      // below writes copies at 0, 3 and 6 and leaves the last sample silent; input longer than
      // half a segment appears once.
      if (n >= kSegmentSamples) {
        std::copy_n(converted.begin(), kSegmentSamples, segment_.begin());
      } else if (n > 0) {
        // A short segment is repeated whole as often as it fits; the rest stays silent.
        for (std::size_t at = 0; at + n <= kSegmentSamples; at += n) {
          std::copy(converted.begin(), converted.end(),
                    segment_.begin() + static_cast<std::ptrdiff_t>(at));
        }
      }
      delivered = sink_(segment_);
      collected_.clear();
    }
    ++index_;
    seen_ = 0;
    return delivered;
  }

  // Held by reference, so the sink has to outlive the collector; decode_frame_blocks uses both
  // within one call.
  const SegmentSink& sink_;
  std::uint32_t stride_;
  std::uint32_t rate_;
  std::uint32_t channels_;
  std::uint64_t segment_frames_;
  float scale_;
  // Mono samples of the current segment, still at the source rate.
  std::vector<float> collected_;
  std::vector<float> segment_ = std::vector<float>(kSegmentSamples);
  // Frames passed in the current segment, collected or not; below segment_frames_ whenever feed
  // returns successfully.
  std::uint64_t seen_ = 0;
  // Number of the current segment, with skipped ones counted.
  std::uint64_t index_ = 0;
};

}  // namespace

// Returns the number of frames decoded. Only a failing segment sink gives an error; after a read
// error the caller gets the count reached so far, and the partial last segment is still delivered.
Result<std::uint64_t, std::string> decode_frame_blocks(const FrameReader& read,
                                                       std::uint32_t channels,
                                                       std::uint32_t sample_rate,
                                                       const BlockSink& block_sink,
                                                       const std::optional<MonoSegmentOptions>& mono) {
  if (channels == 0) channels = 1;
  if (sample_rate == 0) sample_rate = 1;
  std::vector<float> block(static_cast<std::size_t>(channels) * kDecodeBlockFrames);
  std::optional<MonoCollector> collector;
  if (mono) collector.emplace(*mono, channels, sample_rate);
  std::uint64_t total = 0;
  for (;;) {
    const auto got = read(block.data(), kDecodeBlockFrames);
    if (!got || *got == 0) break;  // a read error ends the pass like the end of the file
    // A count above the request is capped, as the spans built from it would otherwise run past the
    // block.
    const std::size_t frames = std::min(*got, kDecodeBlockFrames);
    if (block_sink) block_sink(std::span<const float>(block.data(), frames * channels));
    total += frames;
    if (collector) {
      if (auto fed = collector->feed(block.data(), frames); !fed) return unexpected(fed.error());
    }
  }
  if (collector) {
    if (auto done = collector->flush(); !done) return unexpected(done.error());
  }
  return total;
}

// Takes the reader by value because a pass uses up its position. The read callback refers to
// locals of this function, which is sound since decode_frame_blocks finishes before they go.
Result<std::uint64_t, std::string> decode_file_blocks(SampleReader reader,
                                                      const BlockSink& block_sink,
                                                      const std::optional<MonoSegmentOptions>& mono) {
  const auto& info = reader.info();
  auto& decoder = reader.decoder().d;
  std::uint32_t channels = info.channels;
  std::uint32_t rate = info.sample_rate;
  if (auto* compressed = std::get_if<audio_core::CompressedReader>(&decoder)) {
    // The stream's own layout wins over the probe's: the reader interleaves by it.
    if (compressed->channels() > 0) channels = static_cast<std::uint32_t>(compressed->channels());
    if (compressed->sample_rate() > 0) rate = compressed->sample_rate();
  }
  // Uses the same fallback to one channel as decode_frame_blocks, so the length asked for here
  // agrees with the block allocated there.
  const std::uint32_t stride = channels == 0 ? 1 : channels;
  FrameReader read = [&](float* out, std::size_t frames) -> std::optional<std::size_t> {
    // The readers take the room in samples, while the result is counted in frames: 1000 stereo
    // frames ask for 2000 samples.
    const std::size_t len = frames * stride;
    if (auto* pcm = std::get_if<audio_core::PcmDecoder>(&decoder)) {
      auto got = audio_core::read_pcm_frames(*pcm, std::span<float>(out, len));
      if (!got) return std::nullopt;
      return static_cast<std::size_t>(*got);
    }
    auto got = audio_core::read_compressed_frames(std::get<audio_core::CompressedReader>(decoder),
                                                  out, len);
    if (!got) return std::nullopt;
    return *got;
  };
  return decode_frame_blocks(read, channels, rate, block_sink, mono);
}

}  // namespace orvane::infra::scan
