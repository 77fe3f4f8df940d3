// The compressed reader: an FFmpeg stream plus the gapless trim. The start
// trim is "drop decoded frames before stream frame discard_until"; the end
// trim caps the frames handed out at the playable count.
#include "audio_core/compressed_reader.h"

#include <bit>
#include <cstring>
#include <limits>
#include <vector>

#include "base/logging.h"
#include "decode/ffmpeg_stream.h"
#include "decode/gapless_trim.h"
#include "decode/stream_parts.h"

namespace orvane::audio_core {
namespace {
constexpr std::string_view kLog = "audio_core::decoder::compressed_reader";
constexpr std::uint64_t kNoLimit = decode::kNoFrameLimit;
}  // namespace

struct CompressedReader::State {
  std::unique_ptr<decode::FfmpegStream> stream;
  std::filesystem::path path;      // to open the stream afresh
  std::uint32_t known_rate = 0;    // as the stream was opened
  std::string format_type;
  std::size_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint64_t total_frames = 0;
  decode::GaplessTrim trim;
  std::uint64_t limit = kNoLimit;   // playable frames, or no limit
  std::uint64_t discard_until = 0;  // stream frame where handing out starts
  std::uint64_t frames_emitted = 0;
  std::vector<float> pending;  // decoded, trimmed, not yet handed out
  std::size_t pending_pos = 0;
  std::optional<bool> in_parts;  // a FLAC of parts (stream_parts.h), known at its first seek
};

std::string CompressedReadError::display() const {
  return kind == Kind::Io ? io.message() : message;
}

CompressedReader::CompressedReader(std::unique_ptr<State> s) : state_(std::move(s)) {}
CompressedReader::CompressedReader(CompressedReader&&) noexcept = default;
CompressedReader& CompressedReader::operator=(CompressedReader&&) noexcept = default;
CompressedReader::~CompressedReader() = default;

std::size_t CompressedReader::channels() const { return state_->channels; }
std::uint32_t CompressedReader::sample_rate() const { return state_->sample_rate; }
std::uint64_t CompressedReader::total_frames() const { return state_->total_frames; }
std::uint64_t CompressedReader::delay_frames() const { return state_->trim.delay_frames; }
std::uint64_t CompressedReader::playable_frames_for_tests() const {
  return state_->limit == kNoLimit ? state_->trim.playable(state_->total_frames) : state_->limit;
}
std::uint64_t CompressedReader::frames_emitted() const { return state_->frames_emitted; }

Result<CompressedReader, CompressedReadError> open_compressed_reader(
    const std::filesystem::path& path, const AudioFileInfo& info) {
  using Kind = CompressedReadError::Kind;
  auto trim = decode::read_gapless_trim(path, info.format_type);
  if (!trim) return unexpected(CompressedReadError{Kind::Io, trim.error(), {}});
  auto stream = decode::FfmpegStream::open(path, info.sample_rate, trim->start_offset, trim->to_end, trim->demuxer);
  if (!stream) {
    const auto& e = stream.error();
    using SK = decode::StreamOpenError::Kind;
    switch (e.kind) {
      case SK::Io:
        return unexpected(CompressedReadError{Kind::Io, e.io, {}});
      case SK::LibraryMissing:
        return unexpected(CompressedReadError{Kind::DecoderMissing, {}, e.text});
      case SK::Probe:
        return unexpected(CompressedReadError{Kind::Message, {}, "probe error: " + e.text});
      case SK::NoTrack:
        return unexpected(CompressedReadError{Kind::Message, {}, "no audio track"});
      case SK::NoSampleRate:
        return unexpected(CompressedReadError{
            Kind::Message, {}, "no sample rate: neither the stream nor the file header gives one"});
      default:
        return unexpected(CompressedReadError{Kind::Message, {}, "decoder error: " + e.text});
    }
  }
  auto s = std::make_unique<CompressedReader::State>();
  s->stream = std::move(*stream);
  s->path = path;
  s->known_rate = info.sample_rate;
  s->format_type = info.format_type;
  const std::uint64_t mask = s->stream->channel_mask();
  s->channels = mask ? static_cast<std::size_t>(std::popcount(mask)) : info.channels;
  s->sample_rate = s->stream->sample_rate() ? s->stream->sample_rate() : info.sample_rate;
  s->trim = *trim;
  const std::uint64_t stream_frames = s->stream->total_frames();
  // Before any trim: the count the file's headers give, else the library's,
  // else the probe's length with the trim put back.
  s->total_frames = s->trim.stream_frames && *s->trim.stream_frames > 0
                        ? *s->trim.stream_frames
                        : (stream_frames ? stream_frames
                                         : info.total_samples + s->trim.delay_frames + s->trim.end_padding);
  s->discard_until = s->trim.delay_frames;
  // Only a length the file itself states exactly caps the reads (the count
  // its headers give, as the probe reads them, else the library's exact
  // length): a length from elsewhere (a bit-rate estimate, a stale parse
  // result) could cut the sound short. Raw ADTS states none and reads to the
  // end of the stream.
  if (info.format_type != "aac") s->limit = s->trim.limit(stream_frames);
  return CompressedReader(std::move(s));
}

Result<std::size_t, CompressedReadError> read_compressed_frames(CompressedReader& reader,
                                                                float* out, std::size_t out_len) {
  auto& s = *reader.state_;
  if (s.channels == 0) {
    return unexpected(
        CompressedReadError{CompressedReadError::Kind::Message, {}, "チャンネル数が0です"});
  }
  if (s.frames_emitted >= s.limit) return std::size_t{0};
  const std::size_t want = static_cast<std::size_t>(
      std::min<std::uint64_t>(out_len / s.channels, s.limit - s.frames_emitted));
  std::size_t written = 0;
  auto take_pending = [&] {
    const std::size_t n = std::min((s.pending.size() - s.pending_pos) / s.channels, want - written);
    if (n == 0) return;
    std::memcpy(out + written * s.channels, s.pending.data() + s.pending_pos,
                n * s.channels * sizeof(float));
    s.pending_pos += n * s.channels;
    written += n;
    if (s.pending_pos == s.pending.size()) {
      s.pending.clear();
      s.pending_pos = 0;
    }
  };
  take_pending();
  while (written < want) {
    // Everything pending was taken: decode straight into it.
    s.pending.clear();
    s.pending_pos = 0;
    std::size_t frames = 0;
    std::string error;
    const std::uint64_t first = s.stream->position();
    const auto st = s.stream->decode_next(s.pending, s.channels, frames, error);
    if (st == decode::DecodeStatus::Error) logging::debug(kLog, "decoding stopped: {}", error);
    if (st != decode::DecodeStatus::Frames) break;
    const std::uint64_t drop =
        first < s.discard_until ? std::min<std::uint64_t>(frames, s.discard_until - first) : 0;
    s.pending_pos = static_cast<std::size_t>(drop) * s.channels;
    take_pending();
  }
  s.frames_emitted += written;
  return written;
}

namespace {

bool flac_in_parts(CompressedReader::State& s) {
  if (!s.in_parts) s.in_parts = decode::flac_in_parts(s.path, s.sample_rate, s.channels, s.trim.playable(s.total_frames));
  return *s.in_parts;
}

// Opens the stream afresh at its start (the first part's frame 0), as a
// first read does.
bool reopen(CompressedReader::State& s) {
  auto fresh = decode::FfmpegStream::open(s.path, s.known_rate, s.trim.start_offset, true, s.trim.demuxer);
  if (!fresh) return false;
  s.stream = std::move(*fresh);
  return true;
}

}  // namespace

Result<std::uint64_t, CompressedReadError> seek_to_frame(CompressedReader& reader,
                                                         std::int64_t frame) {
  auto& s = *reader.state_;
  if (s.channels == 0 || s.sample_rate == 0) return s.frames_emitted;
  std::uint64_t target = frame < 0 ? 0 : static_cast<std::uint64_t>(frame);
  if (s.limit != kNoLimit) target = std::min(target, s.limit);
  // A FLAC in parts is sought by counting its frames: on from where the
  // stream stands, or from its start when the frame lies behind.
  if (s.trim.to_end && s.format_type == "flac" && target > 0 && flac_in_parts(s)) {
    s.pending.clear();
    s.pending_pos = 0;
    const std::uint64_t at = s.trim.delay_frames + target;
    if (at < s.stream->position() && !reopen(s)) {
      return unexpected(CompressedReadError{CompressedReadError::Kind::Message, {}, "seek error: the file cannot be opened again"});
    }
    auto landed = s.stream->decode_on_to(at);
    if (!landed && reopen(s)) landed = s.stream->decode_on_to(at);
    if (!landed) {
      return unexpected(CompressedReadError{CompressedReadError::Kind::Message, {}, "seek error: " + landed.error()});
    }
    s.discard_until = *landed;
    s.frames_emitted = *landed > s.trim.delay_frames ? *landed - s.trim.delay_frames : 0;
    return s.frames_emitted;
  }
  // In a stream of parts (chained Ogg streams, joined MP3 files, a FLAC past
  // what its STREAMINFO counts: a take joined on) each part numbers its own
  // frames, so the library's timestamps do not lead to the frame: the caller
  // reads on from the start.
  if (s.trim.to_end && (s.format_type != "flac" || target > s.trim.playable(s.total_frames))) target = 0;
  s.pending.clear();
  s.pending_pos = 0;
  if (s.trim.to_end && target == 0) {
    // The start of such a stream is where it opens: its first part's frame 0
    // may not be the only one.
    if (reopen(s)) {
      s.discard_until = s.trim.delay_frames;
      s.frames_emitted = 0;
      return std::uint64_t{0};
    }
  }
  auto landed = s.stream->seek_exact(s.trim.delay_frames + target);
  if (!landed) {
    if (s.stream->broken()) {
      return unexpected(CompressedReadError{
          CompressedReadError::Kind::Message, {}, "seek error: " + landed.error()});
    }
    // Back at the start: say so rather than claim the target.
    logging::warn(kLog, "seek to frame {} failed, reading from the start: {}", target,
                  landed.error());
    s.discard_until = s.trim.delay_frames;
    s.frames_emitted = 0;
    return std::uint64_t{0};
  }
  s.discard_until = *landed;
  s.frames_emitted = *landed > s.trim.delay_frames ? *landed - s.trim.delay_frames : 0;
  return s.frames_emitted;
}

}  // namespace orvane::audio_core
