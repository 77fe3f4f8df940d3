/*
 * Computes the embeddings of one sound file in two decoding passes. The first streams the whole
 * file through an Envelope, whose levels detect_segments turns into regions and probe windows. The
 * second decodes each window, mixes it to mono, brings it to 48 kHz, fills it to the model's input
 * length and embeds it; a region's window vectors are then pooled, normalised and quantised into
 * one. Cancellation and host exit are polled per block and per window, and a stopped or failed run
 * returns an error without partial results.
 */
#include "domain_segments/compute.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "audio_core/probe.h"
#include "audio_core/sound_length.h"
#include "base/logging.h"
#include "domain_segments/detect.h"

namespace orvane::domain::segments {
namespace {

using audio_core::AudioFileInfo;
using Reader = std::variant<audio_core::PcmDecoder, audio_core::CompressedReader>;

// Depends on the numeric order of the format kinds: 0 and 1 go to the PCM decoder, everything
// above to the compressed reader.
bool is_compressed(const AudioFileInfo& info) {
  return static_cast<int>(audio_core::format_kind_from_ext(info.format_type)) > 1;
}

std::optional<Reader> open_reader(const std::filesystem::path& path, const AudioFileInfo& info) {
  if (is_compressed(info)) {
    auto r = audio_core::open_compressed_reader(path, info);
    if (!r) return std::nullopt;
    return Reader{std::move(*r)};
  }
  auto p = audio_core::open_pcm_decoder(path, info);
  if (!p) return std::nullopt;
  return Reader{std::move(*p)};
}

bool stopped(const std::atomic<bool>& cancel, const SegmentHost& host) {
  return cancel.load() || host.is_exiting();
}

}  // namespace

// The body reads path_ and info_ because the parameters have already been moved from. When the
// frame count cannot be determined, the header's total_samples stands in.
SegmentDecoder::SegmentDecoder(Reader reader, std::filesystem::path path, AudioFileInfo info)
    : reader_(std::move(reader)), path_(std::move(path)), info_(std::move(info)) {
  channels_ = std::max<std::uint32_t>(info_.channels, 1);
  auto frames = audio_core::sound_frames(path_, info_);
  total_frames_ = frames ? *frames : info_.total_samples;
}

std::optional<SegmentDecoder> SegmentDecoder::open(const std::filesystem::path& path,
                                                   const AudioFileInfo& info) {
  if (info.channels == 0) return std::nullopt;
  auto reader = open_reader(path, info);
  if (!reader) return std::nullopt;
  return SegmentDecoder(std::move(*reader), path, info);
}

// Returns whole frames, and 0 for the end of the data as well as for a read error. The buffer
// keeps the requested size, so only the first got * channels_ samples are meaningful.
std::size_t SegmentDecoder::read_block(std::vector<float>& out, std::size_t frames) {
  out.resize(frames * channels_);
  std::size_t got = 0;
  if (auto* pcm = std::get_if<audio_core::PcmDecoder>(&reader_)) {
    auto n = audio_core::read_pcm_frames(*pcm, out);
    got = n ? static_cast<std::size_t>(*n) : 0;
  } else {
    auto& c = std::get<audio_core::CompressedReader>(reader_);
    auto n = audio_core::read_compressed_frames(c, out.data(), out.size());
    got = n ? *n : 0;
  }
  position_ += got;
  return got;
}

// A compressed seek may land on another frame than the one asked for; position_ takes the real
// landing point, and decode_range deals with the difference.
bool SegmentDecoder::position_at(std::uint64_t start) {
  if (auto* c = std::get_if<audio_core::CompressedReader>(&reader_)) {
    const auto target = static_cast<std::int64_t>(
        std::min<std::uint64_t>(start, std::numeric_limits<std::int64_t>::max()));
    auto landed = audio_core::seek_to_frame(*c, target);
    if (!landed) return false;
    position_ = *landed;
    return true;
  }
  // PCM: reopen with the data starting at `start`, which is a file-pointer
  // move without a seek call of the decoder's own.
  if (start > total_frames_) return true;  // stays where it is
  if (info_.bit_depth < 8 || info_.channels == 0) return false;
  // Bytes to skip from the start of the audio data: frame 48000 with 4-byte frames is 192000.
  const std::uint64_t bytes = start * audio_core::pcm_frame_bytes(info_);
  // Works on a copy so that info_ keeps the original data offset; otherwise repeated moves would
  // add up.
  AudioFileInfo moved = info_;
  moved.data_offset += bytes;
  moved.data_size = moved.data_size > bytes ? moved.data_size - bytes : 0;
  moved.total_samples -= start;
  auto p = audio_core::open_pcm_decoder(path_, moved);
  if (!p) return false;
  reader_ = std::move(*p);
  position_ = start;
  return true;
}

// Hands the interleaved frames of [start, end) to the sink in blocks and returns how many frames
// that was. Fewer than requested means the data ended early; 0 means nothing was delivered.
std::uint64_t SegmentDecoder::decode_range(
    std::uint64_t start, std::uint64_t end,
    const std::function<void(std::span<const float>)>& sink) {
  if (start >= end) return 0;
  if (!position_at(start)) return 0;
  // Landing past the start cannot be made good by reading on, and continuing would deliver shifted
  // audio.
  if (position_ > start) return 0;
  std::vector<float> buf;
  // After landing early, decodes and discards up to the exact start frame.
  while (position_ < start) {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kReadBlockFrames, start - position_));
    if (read_block(buf, want) == 0) return 0;
  }
  std::uint64_t handed = 0;
  const std::uint64_t wanted = end - start;
  while (handed < wanted) {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kReadBlockFrames, wanted - handed));
    const std::size_t got = read_block(buf, want);
    if (got == 0) break;
    sink(std::span<const float>(buf.data(), got * channels_));
    handed += got;
  }
  return handed;
}

// Appends to mono without clearing it, so successive blocks of one window join up; the caller
// clears it between windows. Samples of an incomplete last frame are dropped.
void mix_to_mono(std::uint32_t channels, std::span<const float> interleaved,
                 std::vector<float>& mono) {
  channels = std::max<std::uint32_t>(channels, 1);
  const float gain = 1.0f / static_cast<float>(channels);
  for (std::size_t i = 0; i + channels <= interleaved.size(); i += channels) {
    float sum = 0.0f;
    for (std::uint32_t c = 0; c < channels; ++c) sum += interleaved[i + c];
    mono.push_back(sum * gain);
  }
}

// Linear interpolation: output i reads input position i / ratio, and indexes past the end repeat
// the last sample. At 24000 Hz the ratio is 2, so {0, 1} becomes {0, 0.5, 1, 1}.
std::vector<float> resample_to_48k(std::span<const float> samples, std::uint32_t rate) {
  if (samples.empty() || rate == 0) return {};
  const double ratio = 48000.0 / static_cast<double>(rate);
  const double want = std::round(static_cast<double>(samples.size()) * ratio);
  const std::uint64_t n =
      want >= 1.8e19 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(want);
  std::vector<float> out(n);
  const std::size_t last = samples.size() - 1;
  for (std::uint64_t i = 0; i < n; ++i) {
    const double p = static_cast<double>(i) / ratio;
    const auto k = static_cast<std::size_t>(std::floor(p));
    const float x0 = samples[std::min(k, last)];
    const float x1 = samples[std::min(k + 1, last)];
    out[i] = x0 + (x1 - x0) * static_cast<float>(p - static_cast<double>(k));
  }
  return out;
}

// Repeats a short window as often as it fits whole and leaves the rest zero: one of 3/10 the model
// length gives three copies and a silent last tenth. A longer window is cut, an empty one gives
// silence.
std::vector<float> prepare_model_input(std::span<const float> window) {
  std::vector<float> input(kModelWindowSamples, 0.0f);
  if (window.size() >= kModelWindowSamples) {
    std::copy_n(window.begin(), kModelWindowSamples, input.begin());
    return input;
  }
  if (window.empty()) return input;
  for (std::size_t at = 0; at + window.size() <= kModelWindowSamples; at += window.size())
    std::copy(window.begin(), window.end(), input.begin() + static_cast<std::ptrdiff_t>(at));
  return input;
}

void normalize_l2(std::vector<float>& v) {
  double sum = 0.0;
  for (float x : v) sum += static_cast<double>(x) * x;
  // Leaves an all-zero vector alone, avoiding a division by zero; a NaN sum fails the comparison
  // too.
  if (!(sum > 0.0)) return;
  const auto norm = static_cast<float>(std::sqrt(sum));
  for (float& x : v) x /= norm;
}

// Scales by the largest magnitude so that it maps to 127: {0.5, -0.1} gets scale 0.5 / 127 and
// bytes 127 and -25. NaN entries become 0, and a vector without any non-zero number keeps zero
// bytes and the default scale.
Quantized quantize_segment_vector(std::span<const float> v) {
  float m = 0.0f;
  for (float x : v)
    if (!std::isnan(x)) m = std::max(m, std::fabs(x));
  Quantized q;
  q.bytes.assign(v.size(), 0);
  if (m == 0.0f) return q;
  q.scale = m / 127.0f;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const float r = std::round(v[i] / q.scale);  // halves away from zero
    q.bytes[i] = static_cast<std::int8_t>(std::isnan(r) ? 0.0f : std::clamp(r, -127.0f, 127.0f));
  }
  return q;
}

// Creates the model on first use and keeps it in the slot for later windows. A failed creation
// leaves the slot empty, so the next call tries again. The function takes no lock on the slot.
Result<std::vector<float>, std::string> load_segments_session(SessionSlot& slot, SegmentHost& host,
                                                              std::span<const float> window) {
  slot.last_use = host.now();
  if (!slot.model) {
    const auto began = std::chrono::steady_clock::now();
    auto created = host.create_segment_session();
    if (!created) {
      logging::record(logging::Level::Warn, kLog, "類似区間の推論セッションをロードできません",
                      {{"error", created.error()}});
      return unexpected(std::move(created).error());
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - began);
    logging::record(logging::Level::Info, kLog, "類似区間の推論セッションをロードしました",
                    {{"ms", std::to_string(ms.count())}});
    slot.model = std::move(*created);
  }
  return slot.model->embed(window);
}

Result<SegmentEmbeddings, ComputeError> compute_segment_embeddings(
    const std::filesystem::path& path, SessionSlot& slot, SegmentHost& host,
    const std::atomic<bool>& cancel) {
  using Kind = ComputeError::Kind;
  auto info = audio_core::parse_audio_file(path);
  if (!info) return unexpected(ComputeError{Kind::Decode, "ヘッダを読めない (未対応形式 / 破損)"});
  const std::uint32_t channels = std::max<std::uint32_t>(info->channels, 1);
  // A rate of 0 in the header counts as 1 here, which keeps the block and window sizes above zero.
  const std::uint32_t rate = info->sample_rate == 0 ? 1 : info->sample_rate;
  const std::uint32_t block_frames = envelope_block_frames(rate);

  // The block below ends the first decoder's life before the second one is opened.
  Envelope envelope(block_frames);
  {
    auto decoder = SegmentDecoder::open(path, *info);
    if (!decoder) return unexpected(ComputeError{Kind::Decode, "デコーダを開けない"});
    if (cancel.load()) return unexpected(ComputeError{Kind::Cancelled, {}});
    std::vector<float> buf;
    for (;;) {
      if (stopped(cancel, host)) return unexpected(ComputeError{Kind::Cancelled, {}});
      const std::size_t got = decoder->read_block(buf, kReadBlockFrames);
      if (got == 0) break;
      const float gain = 1.0f / static_cast<float>(channels);
      for (std::size_t f = 0; f < got; ++f) {
        const float* frame = buf.data() + f * channels;
        float sum = 0.0f, peak = 0.0f;
        for (std::uint32_t c = 0; c < channels; ++c) {
          sum += frame[c];
          const float a = std::fabs(frame[c]);
          // A NaN sample is kept out of the peak, but it still reaches the mono sum and so the
          // level of its block.
          if (!std::isnan(a)) peak = std::max(peak, a);
        }
        envelope.feed(sum * gain, peak);
      }
    }
  }
  envelope.finish();
  if (envelope.total_frames() == 0)
    return unexpected(ComputeError{Kind::Decode, "デコードできたフレームが 0"});

  // The probe windows are ten seconds long, counted in frames at the file's own rate.
  const Detection found = detect_segments(envelope.levels(), block_frames, envelope.total_frames(),
                                          std::uint64_t{10} * rate);
  SegmentEmbeddings out;
  out.block_frames = block_frames;
  for (float l : envelope.levels()) out.level.push_back(level_code(l));
  for (float p : envelope.peaks()) {
    // The lower bound keeps log10 away from zero; such a peak is -200 dB and gets code 0. A peak
    // of 0.5 is about -6.02 dB, code 228.
    out.peak.push_back(level_code(20.0 * std::log10(std::max(static_cast<double>(p), 1e-10))));
    out.max_peak = std::max(out.max_peak, p);
  }
  out.unembedded = found.unembedded;
  out.threshold_amplitude =
      static_cast<float>(std::pow(10.0, static_cast<double>(found.threshold_db) / 20.0));
  // No region is a valid result, not an error: the envelope and threshold are returned without
  // loading the model.
  if (found.regions.empty()) return out;

  auto decoder = SegmentDecoder::open(path, *info);
  if (!decoder) return unexpected(ComputeError{Kind::Decode, "デコーダを開けない"});
  std::vector<float> mono;
  for (const DetectedRegion& region : found.regions) {
    std::vector<float> pooled;
    bool first = true;
    for (const FrameRange& w : region.windows) {
      if (stopped(cancel, host)) return unexpected(ComputeError{Kind::Cancelled, {}});
      mono.clear();
      const std::uint64_t got = decoder->decode_range(
          w.start, w.end,
          [&](std::span<const float> frames) { mix_to_mono(channels, frames, mono); });
      if (got == 0)
        return unexpected(ComputeError{
            Kind::Decode, fmt::format("区間 [{}, {}) をデコードできない", w.start, w.end)});
      // The resampled vector is a temporary that lives only until the end of this statement. That
      // is enough because prepare_model_input returns its own copy; a span kept in a variable
      // would dangle.
      std::vector<float> input = prepare_model_input(
          info->sample_rate == 48000
              ? std::span<const float>(mono)
              : std::span<const float>(resample_to_48k(mono, info->sample_rate)));
      auto embedded = load_segments_session(slot, host, input);
      if (!embedded) return unexpected(ComputeError{Kind::Inference, std::move(embedded).error()});
      if (first) {
        pooled = std::move(*embedded);
        first = false;
      } else {
        // Pools by taking the larger value at each position: {0.2, -0.1} and {0.1, 0.3} give {0.2,
        // 0.3}.
        const std::size_t n = std::min(pooled.size(), embedded->size());
        for (std::size_t k = 0; k < n; ++k)
          if ((*embedded)[k] > pooled[k]) pooled[k] = (*embedded)[k];
      }
    }
    // Has to follow the pooling, since the maximum of several vectors has no fixed length.
    normalize_l2(pooled);
    Quantized q = quantize_segment_vector(pooled);
    // Filled by position in SegmentRegion's field order; swapping two of the four frame numbers
    // would still compile.
    out.regions.push_back({std::move(q.bytes), region.padded_start, region.padded_end, region.start,
                           region.end, q.scale});
  }
  return out;
}

}  // namespace orvane::domain::segments
