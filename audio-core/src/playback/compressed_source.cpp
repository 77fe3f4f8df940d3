// The compressed playback source: an FFmpeg stream with the same gapless trim
// as the compressed reader. Frame 0 is the first frame after the encoder
// delay; reads stop at the playable count.
#include <bit>
#include <cmath>
#include <limits>

#include "audio_core/decoder_library.h"
#include "audio_core/playback_decoder.h"
#include "decode/ffmpeg_stream.h"
#include "decode/gapless_trim.h"
#include "decode/stream_parts.h"

namespace orvane::audio_core {
namespace {
constexpr std::uint64_t kNoLimit = decode::kNoFrameLimit;
constexpr std::size_t kScanFrames = 4096;
}  // namespace

// Invariant: position counts playable frames already handed out, not frames decoded. The stream
// itself runs ahead by whatever still lies in pending, and it counts from before the encoder
// delay, so a stream frame is trim.delay_frames plus a playable frame.
struct CompressedPlaybackSource::State {
  std::unique_ptr<decode::FfmpegStream> stream;
  std::filesystem::path path;  // to open the stream afresh
  std::string format_type;
  decode::GaplessTrim trim;
  std::size_t channels = 0;
  // Stays kNoLimit when the length is not to be relied on; reads then run until the decoder
  // reports its end.
  std::uint64_t limit = kNoLimit;  // playable frames
  std::uint64_t position = 0;
  // Interleaved samples of the last decoded block. pending_pos indexes floats, not frames, and
  // moves in whole multiples of channels.
  std::vector<float> pending;
  std::size_t pending_pos = 0;
  std::optional<bool> in_parts;  // a FLAC of parts (stream_parts.h), known at its first seek
};

std::string PlaybackSourceError::display() const {
  switch (kind) {
    case Kind::Io:
      return "I/Oエラー: " + io.message();
    case Kind::Decode:
      return "デコードエラー: " + detail;
    case Kind::Unsupported:
      return "非対応フォーマット: " + detail;
  }
  return detail;
}

CompressedPlaybackSource::CompressedPlaybackSource(std::unique_ptr<State> s)
    : state_(std::move(s)) {}
// Defined here, where State is complete, because unique_ptr needs the full type to delete it. A
// moved-from source holds a null state_, so its accessors and the read and seek functions must not
// be used on it.
CompressedPlaybackSource::CompressedPlaybackSource(CompressedPlaybackSource&&) noexcept = default;
CompressedPlaybackSource& CompressedPlaybackSource::operator=(CompressedPlaybackSource&&) noexcept =
    default;
CompressedPlaybackSource::~CompressedPlaybackSource() = default;

std::size_t CompressedPlaybackSource::channels() const { return state_->channels; }
std::uint32_t CompressedPlaybackSource::sample_rate() const {
  return state_->stream->sample_rate();
}
// Zero stands for an unknown length, which the decode loop replaces with the length from its
// parameters.
std::uint64_t CompressedPlaybackSource::total_frames() const {
  return state_->limit == kNoLimit ? 0 : state_->limit;
}
std::uint64_t CompressedPlaybackSource::position() const { return state_->position; }

// Order matters: the trim is read first because it supplies the offset, end and demuxer that the
// stream is opened with, and the channel count and limit must be set before the first seek.
Result<CompressedPlaybackSource, PlaybackSourceError> open_playback_source(
    const std::filesystem::path& path, const std::string& format_type) {
  using Kind = PlaybackSourceError::Kind;
  auto trim = decode::read_gapless_trim(path, format_type);
  if (!trim) return unexpected(PlaybackSourceError{Kind::Io, trim.error(), {}});
  auto stream = decode::FfmpegStream::open(path, 0, trim->start_offset, trim->to_end, trim->demuxer);
  if (!stream) {
    const auto& e = stream.error();
    using SK = decode::StreamOpenError::Kind;
    switch (e.kind) {
      case SK::Io:
        return unexpected(PlaybackSourceError{Kind::Io, e.io, {}});
      case SK::Probe:
        return unexpected(
            PlaybackSourceError{Kind::Decode, {}, "フォーマット検出エラー: " + e.text});
      case SK::NoTrack:
        return unexpected(
            PlaybackSourceError{Kind::Unsupported, {}, "オーディオトラックが見つかりません"});
      case SK::NoSampleRate:
        return unexpected(PlaybackSourceError{Kind::Unsupported, {}, "サンプルレートが不明"});
      // Said apart from a decoder that fails: the file is not at fault.
      case SK::LibraryMissing:
        return unexpected(PlaybackSourceError{
            Kind::Decode, {}, std::string(kDecoderLibraryMissingText) + ": " + e.text});
      case SK::Decoder:
        return unexpected(PlaybackSourceError{Kind::Decode, {}, "デコーダー作成エラー: " + e.text});
      case SK::FirstPacket:
        return unexpected(PlaybackSourceError{
            Kind::Decode, {}, "パケット取得エラー（チャンネル検出中）: " + e.text});
      case SK::FirstDecode:
        return unexpected(
            PlaybackSourceError{Kind::Decode, {}, "デコードエラー（チャンネル検出中）: " + e.text});
    }
  }
  auto s = std::make_unique<CompressedPlaybackSource::State>();
  s->stream = std::move(*stream);
  s->path = path;
  s->format_type = format_type;
  s->trim = *trim;
  const std::uint64_t mask = s->stream->channel_mask();
  // One set bit per speaker, so a mask of 0x3 gives 2 channels. The stream's own count is used
  // when there is no mask.
  s->channels = mask ? static_cast<std::size_t>(std::popcount(mask)) : s->stream->channels();
  // Refused before any read: a track without channels cannot be mapped.
  if (s->channels == 0)
    return unexpected(PlaybackSourceError{Kind::Unsupported, {}, "チャンネル数が0です"});
  // For "aac" the limit stays unset, so total_frames() reports 0 and reading ends with the stream.
  if (format_type != "aac") s->limit = s->trim.limit(s->stream->total_frames());
  CompressedPlaybackSource source(std::move(s));
  auto start = seek_playback_source(source, 0);  // steps over the encoder delay
  ORVANE_TRY(start);
  return source;
}

// Fills out with interleaved frames, joining as many decoded blocks as needed. A count below the
// request means the limit or the end of the stream was reached, and zero with room for at least
// one frame means nothing is left.
Result<std::size_t, PlaybackSourceError> read_playback_frames(CompressedPlaybackSource& source,
                                                              float* out, std::size_t out_len) {
  auto& s = *source.state_;
  // Also keeps the unsigned subtraction below from wrapping.
  if (s.position >= s.limit) return std::size_t{0};
  // With 8192 floats, 2 channels and 100 frames left before the limit, this is min(4096, 100) =
  // 100 frames.
  const std::size_t want =
      static_cast<std::size_t>(std::min<std::uint64_t>(out_len / s.channels, s.limit - s.position));
  std::size_t written = 0;
  while (written < want) {
    if (s.pending_pos == s.pending.size()) {
      s.pending.clear();
      s.pending_pos = 0;
      std::size_t frames = 0;
      std::string error;
      const auto st = s.stream->decode_next(s.pending, s.channels, frames, error);
      if (st == decode::DecodeStatus::Error) {
        return unexpected(PlaybackSourceError{PlaybackSourceError::Kind::Decode, {}, error});
      }
      if (st == decode::DecodeStatus::End) break;
    }
    // The rest of a block beyond the request stays in pending for the next call. A block that
    // decoded to nothing gives n = 0, and the loop decodes again.
    const std::size_t n = std::min((s.pending.size() - s.pending_pos) / s.channels, want - written);
    std::copy_n(s.pending.data() + s.pending_pos, n * s.channels, out + written * s.channels);
    s.pending_pos += n * s.channels;
    written += n;
  }
  s.position += written;
  return written;
}

namespace {

// Opens the stream afresh and decodes up to `target`, dropping what lies
// before it; the position reached (short of the target when the stream ends).
Result<std::uint64_t, PlaybackSourceError> decode_up_to(CompressedPlaybackSource::State& s, std::uint64_t target) {
  // The new stream gets the same trim settings as the first, so delay_frames still describes its
  // start. The old stream is replaced once this open has succeeded.
  auto fresh = decode::FfmpegStream::open(s.path, 0, s.trim.start_offset, s.trim.to_end, s.trim.demuxer);
  if (!fresh) return unexpected(PlaybackSourceError{PlaybackSourceError::Kind::Decode, {}, fresh.error().text});
  s.stream = std::move(*fresh);
  // With a delay of 1000 and a target of 5000, skip is 6000. A first block of 4096 leaves 1904,
  // and a second of 4096 loses its first 1904 frames and puts 2192 into pending.
  std::uint64_t skip = s.trim.delay_frames + target;  // stream frames to drop
  std::vector<float> block;
  while (skip > 0) {
    block.clear();
    std::size_t frames = 0;
    std::string error;
    const auto st = s.stream->decode_next(block, s.channels, frames, error);
    if (st == decode::DecodeStatus::Error)
      return unexpected(PlaybackSourceError{PlaybackSourceError::Kind::Decode, {}, error});
    if (st == decode::DecodeStatus::End) break;
    if (frames <= skip) {
      skip -= frames;
      continue;
    }
    // The caller has already set pending_pos to 0, so the next read begins with the target frame.
    s.pending.assign(block.begin() + static_cast<std::ptrdiff_t>(skip * s.channels), block.end());
    skip = 0;
  }
  // What remains of skip is the shortfall. In the example above, a stream ending after one block
  // has reached 4096, which is position 3096; one that ends inside the delay gives 0.
  const std::uint64_t reached = s.trim.delay_frames + target - skip;
  s.position = reached > s.trim.delay_frames ? reached - s.trim.delay_frames : 0;
  return s.position;
}

// Worked out once and kept for later seeks. The seek tests it last, so it runs just for a FLAC
// whose target lies within the counted frames.
bool in_parts(CompressedPlaybackSource::State& s) {
  if (!s.in_parts) {
    const std::uint64_t counted = s.trim.playable(s.stream->total_frames());
    s.in_parts = decode::flac_in_parts(s.path, s.stream->sample_rate(), s.channels, counted);
  }
  return *s.in_parts;
}

}  // namespace

// Takes a playable frame, with negatives treated as 0, and returns the frame where reading really
// continues. Callers must compare the two, since a stream that ends early yields a smaller frame
// without an error.
Result<std::uint64_t, PlaybackSourceError> seek_playback_source(CompressedPlaybackSource& source,
                                                                std::int64_t frame) {
  auto& s = *source.state_;
  std::uint64_t target = frame < 0 ? 0 : static_cast<std::uint64_t>(frame);
  // Landing on the limit itself is allowed; the next read then returns zero frames.
  if (s.limit != kNoLimit) target = std::min(target, s.limit);
  // The buffered samples belong to the old position and would otherwise be played before the new
  // ones.
  s.pending.clear();
  s.pending_pos = 0;
  // In a stream of parts (chained Ogg streams, joined MP3 files, a FLAC that
  // decodes past what its STREAMINFO counts: a take joined on) each part
  // numbers its own frames, so the library's timestamps do not lead to the
  // frame.
  if (target > 0 && s.trim.to_end &&
      (s.format_type != "flac" || target > s.trim.playable(s.stream->total_frames()) || in_parts(s))) {
    return decode_up_to(s, target);
  }
  auto landed = s.stream->seek_exact(s.trim.delay_frames + target);
  // Asked of the stream after a failure too, so that position() tells where it stands and not
  // where it was sent.
  const std::uint64_t at = s.stream->position();
  s.position = at > s.trim.delay_frames ? at - s.trim.delay_frames : 0;
  if (!landed) {
    return unexpected(PlaybackSourceError{PlaybackSourceError::Kind::Decode, {}, landed.error()});
  }
  return s.position;
}

// Reads on from the source's current position, which must match output position from, and returns
// an output position. The source is left wherever the scan stopped, so the caller has to seek it
// back. A failed read returns from itself, and the end of the stream returns limit.
std::uint64_t find_silence_end(CompressedPlaybackSource& source, std::uint64_t from, double g,
                               std::uint64_t limit, float threshold, const PlaybackShared& shared) {
  if (shared.seek_pending.load()) return from;
  const std::size_t ch = source.channels();
  std::vector<float> buf(kScanFrames * ch);
  double scanned = 0.0;  // source frames examined, as output frames
  for (;;) {
    if (shared.seek_pending.load()) return from + static_cast<std::uint64_t>(scanned);
    auto n = read_playback_frames(source, buf.data(), buf.size());
    if (!n) return from;
    if (*n == 0) return limit;
    for (std::size_t f = 0; f < *n; ++f) {
      float peak = 0.0f;
      for (std::size_t c = 0; c < ch; ++c) peak = std::max(peak, std::abs(buf[f * ch + c]));
      // With g = 2, a loud frame at f = 10 of the second 4096-frame read gives from + 8192 + 20.
      // The sum stays a double until here, so fractions are not lost on each read.
      if (peak >= threshold) return from + static_cast<std::uint64_t>(scanned + g * double(f));
    }
    // Advances by at least one output frame per read, however small g is.
    scanned += std::max(1.0, g * double(*n));
  }
}

}  // namespace orvane::audio_core
