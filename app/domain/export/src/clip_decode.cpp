// Decoded clips: uncompressed sources read from the range's first byte,
// compressed ones sought (and, where the seek falls short, decoded and
// discarded up to the range), optionally through the varispeed stage.
#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <variant>
#include <vector>

#include "audio_core/compressed_reader.h"
#include "audio_core/pcm_decoder.h"
#include "base/unicode.h"
#include "clip_stages.h"
#include "domain_export/clip_writer.h"
#include "domain_export/varispeed.h"

namespace orvane::domain::export_files::detail {
namespace {

using Clock = std::chrono::steady_clock;
// Frames per read, and so also how often decode_clip looks at the cancel flag and reports
// progress.
constexpr std::size_t kReadFrames = 16384;

std::string pcm_error_text(const audio_core::PcmDecodeError& e) {
  return e.kind == audio_core::PcmDecodeErrorKind::Io ? fmt::format("I/Oエラー: {}", e.message)
                                                      : e.message;
}

// Keeps an uncompressed source's own sample format where one matches; compressed sources become
// 24-bit. The float test comes before the switch, or 32-bit float would be taken for I32. Depths
// without a case, such as 20, become I24.
SampleType output_type(const ClipPlan& plan) {
  if (plan.compressed) return SampleType::I24;
  const auto bits = plan.info.bit_depth;
  if (plan.info.encoding == "float") return bits == 64 ? SampleType::F64 : SampleType::F32;
  switch (bits) {
    case 8:
      return SampleType::U8;
    case 16:
      return SampleType::I16;
    case 32:
      return SampleType::I32;
    default:
      return SampleType::I24;
  }
}

// Reads up to `frames` frames into `out`; 0 at the end.
class Source {
 public:
  std::variant<audio_core::PcmDecoder, audio_core::CompressedReader> reader;
  std::uint16_t channels = 0;

  // `out` must already hold frames * channels floats, since neither branch resizes it. Both
  // readers are given a size in samples, while the result is used as a count of frames.
  Result<std::size_t, std::string> read(std::vector<float>& out, std::size_t frames) {
    if (auto* pcm = std::get_if<audio_core::PcmDecoder>(&reader)) {
      auto n = audio_core::read_pcm_frames(*pcm, std::span<float>(out.data(), frames * channels));
      if (!n) return unexpected(pcm_error_text(n.error()));
      return static_cast<std::size_t>(*n);
    }
    auto& c = std::get<audio_core::CompressedReader>(reader);
    auto n = audio_core::read_compressed_frames(c, out.data(), frames * channels);
    if (!n) return unexpected(n.error().display());
    return *n;
  }
};

Result<void, ClipExportError> write_error(const ClipOutputError& e) {
  return unexpected(ClipExportError::write(e.display()));
}

}  // namespace

// Takes over `out` and hands it to the writer. `outcome` is filled in as the work proceeds, so
// after an error it holds the figures up to that point. Nothing here deletes a file left half
// written by an error or a cancel.
Result<void, ClipExportError> decode_clip(const ClipPlan& plan, FileHandle out,
                                          const std::atomic<bool>& cancel,
                                          const ClipProgress& progress, ClipOutcome& outcome) {
  // Tested before anything is opened, so such a path fails as a format error and not as a read
  // error.
  if (!is_valid_utf8(plan.source.string()))
    return unexpected(ClipExportError::format("パスを扱えません"));
  const auto open_start = Clock::now();
  const std::uint16_t channels = plan.info.channels;
  std::uint64_t start = plan.start;
  std::uint64_t end = plan.end;
  // Frames to decode and throw away before the first wanted one. Stays 0 for uncompressed sources,
  // which are opened at the exact byte.
  std::uint64_t discard = 0;
  std::optional<Source> source;
  if (plan.compressed) {
    auto reader = audio_core::open_compressed_reader(plan.source, plan.info);
    if (!reader) return unexpected(ClipExportError::unopened(reader.error()));
    // The read buffer is laid out for the planned channel count.
    if (reader->channels() != channels) {
      return unexpected(
          ClipExportError::read(fmt::format("不正なフォーマット: channels={}, bit_depth={}",
                                            reader->channels(), plan.info.bit_depth)));
    }
    // The range was planned on the sound's length; the reader decodes on to
    // the stream's end, whatever a header counted.
    auto landed = audio_core::seek_to_frame(*reader, static_cast<std::int64_t>(start));
    if (!landed) return unexpected(ClipExportError::read(landed.error().display()));
    // Landing early is made good by discarding: with start 48000 and a landing at 47104, 896
    // frames are dropped.
    if (*landed <= start) {
      discard = start - *landed;
    } else {
      // A landing past the start can't be undone by discarding, so the file is opened afresh and
      // read from its beginning. With start 1000 and a landing at 1152, the new reader drops 1000
      // frames.
      reader = audio_core::open_compressed_reader(plan.source, plan.info);
      if (!reader) return unexpected(ClipExportError::unopened(reader.error()));
      discard = start;
    }
    source.emplace(Source{std::move(*reader), channels});
  } else {
    const std::uint16_t bits = plan.info.bit_depth;
    // Also keeps a channel count of 0 from making frame_bytes zero, which is a divisor further
    // down.
    if (bits < 8 || channels == 0) {
      return unexpected(ClipExportError::read(
          fmt::format("不正なフォーマット: channels={}, bit_depth={}", channels, bits)));
    }
    const std::uint64_t bpf = uncompressed_bytes_per_frame(plan.info);
    audio_core::AudioFileInfo info = plan.info;
    // Narrows the data region to the range, so the decoder's end is the range's end. At 4 bytes
    // per frame, start 1000 and end 3000 move the offset by 4000 and leave 8000 bytes. Needs start
    // <= end, as the subtraction is unsigned.
    info.data_offset += start * bpf;
    info.data_size = (end - start) * bpf;
    auto decoder = audio_core::open_pcm_decoder(plan.source, info);
    if (!decoder) return unexpected(ClipExportError::read(pcm_error_text(decoder.error())));
    source.emplace(Source{std::move(*decoder), channels});
  }
  outcome.open_seek += Clock::now() - open_start;
  outcome.discarded_frames = discard;

  const SampleType type = output_type(plan);
  const std::uint64_t range = end - start;
  // A speed within 1e-9 of 1.0 counts as unchanged, and the samples then go straight to the
  // writer. A differing output rate needs the resampler even at speed 1.0.
  const bool resample =
      plan.output_rate != plan.info.sample_rate || std::abs(plan.speed - 1.0) >= 1e-9;
  const std::uint64_t frames =
      resample ? output_frames_at_speed(range, plan.info.sample_rate, plan.speed, plan.output_rate)
               : range;
  const std::uint64_t frame_bytes = std::uint64_t{bytes_per_sample(type)} * channels;
  // The division comes first so that the product can't overflow. A size equal to the limit is
  // refused too, and all this happens before a header is written.
  if (frames > UINT64_MAX / frame_bytes || frames * frame_bytes >= kClipDataLimit) {
    return unexpected(ClipExportError::too_large());
  }

  std::optional<std::uint32_t> mask;
  // Only an uncompressed source going to WAV passes its channel mask on; the AIFF header call
  // takes none.
  if (!plan.compressed && !plan.aiff) mask = plan.info.channel_mask;
  auto writer = plan.aiff
                    ? write_aiff_header(std::move(out), plan.output_rate, channels, type)
                    : write_wav_header(std::move(out), plan.output_rate, channels, type, mask);
  if (!writer) return write_error(writer.error());

  std::optional<Varispeed> varispeed;
  if (resample) {
    // The speed enters through the input rate, while the output rate stays as planned.
    auto stage = Varispeed::create(input_rate_hundredths(plan.info.sample_rate, plan.speed),
                                   output_rate_hundredths(plan.output_rate), channels, range);
    if (!stage) return unexpected(ClipExportError::write(stage.error()));
    varispeed.emplace(std::move(*stage));
    outcome.resampled = true;
  }

  std::vector<float> buffer(kReadFrames * channels, 0.0f);
  // Counts source frames kept after discarding, not output frames; the two differ when resampling.
  std::uint64_t taken = 0;
  while (taken < range) {
    // Relaxed order is enough, as the flag is only a signal and no other data is read on the
    // strength of it.
    if (cancel.load(std::memory_order_relaxed)) return unexpected(ClipExportError::cancelled());
    const auto read_start = Clock::now();
    auto got = source->read(buffer, kReadFrames);
    const auto read_time = Clock::now() - read_start;
    if (!got) return unexpected(ClipExportError::read(got.error()));
    std::size_t n = *got;
    // Zero frames means the source has ended. A compressed stream may hold less than was planned,
    // so what was taken is kept as a shorter clip; with nothing taken, the range lay outside the
    // sound. An uncompressed source ending early is an error.
    if (n == 0) {
      if (plan.compressed && taken > 0) break;  // decoded shorter than reported
      if (plan.compressed) return unexpected(ClipExportError::request("選択範囲がファイルの外です"));
      return unexpected(ClipExportError::read(
          fmt::format("要求より {} フレーム手前で読み終わりました", range - taken + discard)));
    }
    std::size_t skip = 0;
    if (discard > 0) {
      // With discard 20000 and full blocks of 16384, the first block is skipped whole and 3616
      // remain; the second skips 3616 and offers 12768 frames. The read time of such a mixed block
      // is booked as discard.
      skip = static_cast<std::size_t>(std::min<std::uint64_t>(discard, n));
      discard -= skip;
      outcome.discard += read_time;
    } else {
      outcome.read += read_time;
    }
    // Cuts the last block at the range's end, since a compressed reader goes on decoding beyond
    // it.
    const std::size_t use =
        static_cast<std::size_t>(std::min<std::uint64_t>(n - skip, range - taken));
    if (use == 0) continue;
    const std::span<const float> block(buffer.data() + skip * channels, use * channels);
    taken += use;
    const auto work_start = Clock::now();
    if (varispeed) {
      if (auto fed = varispeed->feed(block, *writer); !fed)
        return unexpected(ClipExportError::write(fed.error()));
      outcome.resample += Clock::now() - work_start;
      // While resampling, progress is measured in output frames; the other branch measures source
      // frames.
      if (progress && varispeed->expected_frames() > 0) {
        progress(static_cast<double>(varispeed->written_frames()) /
                 static_cast<double>(varispeed->expected_frames()));
      }
    } else {
      if (auto w = write_clip_samples(*writer, block); !w) return write_error(w.error());
      outcome.write += Clock::now() - work_start;
      if (progress) progress(static_cast<double>(taken) / static_cast<double>(range));
    }
  }
  std::uint64_t written = taken;
  if (varispeed) {
    const auto flush_start = Clock::now();
    // Gets the frames really taken, not the planned range, because a compressed source may have
    // ended short. It takes the cancel flag as well, so a cancel during the flush is reported as
    // one.
    auto done = varispeed->finish(taken, *writer, cancel);
    outcome.resample += Clock::now() - flush_start;
    if (!done) {
      if (done.error().cancelled) return unexpected(ClipExportError::cancelled());
      return unexpected(ClipExportError::write(done.error().message));
    }
    written = varispeed->written_frames();
    if (progress) progress(1.0);
  }
  const auto finalise_start = Clock::now();
  // Must come before finish_clip_writer, which takes the writer over and leaves it unusable here.
  if (auto f = finalize_clip_file(*writer); !f) return write_error(f.error());
  if (auto f = finish_clip_writer(std::move(*writer)); !f) return write_error(f.error());
  outcome.finalise += Clock::now() - finalise_start;
  outcome.output_frames = written;
  return {};
}

}  // namespace orvane::domain::export_files::detail
