// FFmpeg behind a small stream: custom 64 KiB reader over our own file handle,
// the first audio track, send/receive decoding with corrupt packets skipped,
// and exact seeks (library seek a little early, decode, drop the surplus).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

#include "decode/ffmpeg_library.h"
#include "decode/ffmpeg_stream.h"

namespace orvane::audio_core::decode {
namespace {

constexpr int kIoBufferBytes = 65536;

// FFmpeg's functions; loaded by the first open() (see ffmpeg_library.h), which
// every other use follows.
const FfmpegLibrary& ff() { return *load_ffmpeg(nullptr); }
// Decoded before a seek target so the decoder's state (MP3 bit reservoir and
// overlap, AAC overlap) has settled by the target: seven MP3 frames.
constexpr std::uint64_t kSeekPrerollFrames = 8192;

std::string av_text(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  ff().av_strerror(code, buf, sizeof buf);
  return buf;
}

int read_fd(void* opaque, std::uint8_t* buf, int size) {
  const int fd = *static_cast<int*>(opaque);
  for (;;) {
    const ssize_t n = ::read(fd, buf, static_cast<std::size_t>(size));
    if (n > 0) return static_cast<int>(n);
    if (n == 0) return AVERROR_EOF;
    if (errno != EINTR) return AVERROR(errno);
  }
}

std::int64_t seek_fd(void* opaque, std::int64_t offset, int whence) {
  const int fd = *static_cast<int*>(opaque);
  if (whence & AVSEEK_SIZE) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? st.st_size : AVERROR(errno);
  }
  const off_t at = ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : at;
}

// Sample k of channel c of a decoded frame as a float.
template <typename T>
void convert(const AVFrame* f, bool planar, std::size_t ch, std::size_t out_ch, float scale,
             float offset, std::vector<float>& out) {
  const std::size_t n = static_cast<std::size_t>(f->nb_samples);
  const std::size_t base = out.size();
  out.resize(base + n * out_ch, 0.0f);
  float* o = out.data() + base;
  if (!planar && ch == out_ch) {
    // Interleaved in and out alike: one flat loop the compiler vectorises.
    const T* src = reinterpret_cast<const T*>(f->extended_data[0]);
    for (std::size_t i = 0; i < n * ch; ++i) o[i] = (static_cast<float>(src[i]) - offset) * scale;
    return;
  }
  if (planar && ch == 2 && out_ch == 2) {
    const T* left = reinterpret_cast<const T*>(f->extended_data[0]);
    const T* right = reinterpret_cast<const T*>(f->extended_data[1]);
    for (std::size_t i = 0; i < n; ++i) {
      o[2 * i] = (static_cast<float>(left[i]) - offset) * scale;
      o[2 * i + 1] = (static_cast<float>(right[i]) - offset) * scale;
    }
    return;
  }
  const std::size_t common = std::min(ch, out_ch);
  for (std::size_t c = 0; c < common; ++c) {
    const T* src = planar ? reinterpret_cast<const T*>(f->extended_data[c])
                          : reinterpret_cast<const T*>(f->extended_data[0]) + c;
    const std::size_t stride = planar ? 1 : ch;
    for (std::size_t i = 0; i < n; ++i) {
      o[i * out_ch + c] = (static_cast<float>(src[i * stride]) - offset) * scale;
    }
  }
}

// False for sample formats we cannot read.
bool append_frame(const AVFrame* f, std::size_t out_ch, std::vector<float>& out) {
  const auto fmt = static_cast<AVSampleFormat>(f->format);
  const bool planar = ff().av_sample_fmt_is_planar(fmt);
  const std::size_t ch = static_cast<std::size_t>(f->ch_layout.nb_channels);
  switch (ff().av_get_packed_sample_fmt(fmt)) {
    case AV_SAMPLE_FMT_U8:
      convert<std::uint8_t>(f, planar, ch, out_ch, 1.0f / 128, 128, out);
      return true;
    case AV_SAMPLE_FMT_S16:
      convert<std::int16_t>(f, planar, ch, out_ch, 1.0f / 32768, 0, out);
      return true;
    case AV_SAMPLE_FMT_S32:
      convert<std::int32_t>(f, planar, ch, out_ch, 1.0f / 2147483648.0f, 0, out);
      return true;
    case AV_SAMPLE_FMT_FLT:
      convert<float>(f, planar, ch, out_ch, 1.0f, 0, out);
      return true;
    case AV_SAMPLE_FMT_DBL:
      convert<double>(f, planar, ch, out_ch, 1.0f, 0, out);
      return true;
    default:
      return false;
  }
}

}  // namespace

struct FfmpegStream::Impl {
  int fd = -1;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  AVStream* stream = nullptr;
  int track = -1;
  std::uint32_t rate = 0;
  std::size_t channels = 0;
  std::int64_t origin_pts = 0;  // pts of the first decoded frame, in frames
  bool draining = false;
  bool broken = false;
  // FFmpeg's Ogg time stamps after a seek are off by a packet once the stream
  // has been sought to its start; there, seeks decode from the start instead.
  bool trust_stamps = true;
  // Drop what the demuxer marks as past a stream's end (FFmpeg's own count
  // of it can differ from the granule by a packet: only for streams without
  // a count to stop at).
  bool end_trims = false;
  // Decoded frames not yet handed out, interleaved at `channels`.
  std::vector<float> pending;
  std::size_t pending_pos = 0;           // in samples
  std::uint64_t position = 0;            // stream frame of pending[pending_pos]
  std::optional<std::int64_t> frame_ts;  // time stamp of the last decoded frame, in frames
  static constexpr std::uint64_t kUnknown = ~std::uint64_t{0};

  ~Impl() {
    ff().av_frame_free(&frame);
    ff().av_packet_free(&packet);
    ff().avcodec_free_context(&codec);
    ff().avformat_close_input(&format);
    if (io) ff().av_freep(&io->buffer);
    ff().avio_context_free(&io);
    if (fd >= 0) ::close(fd);
  }

  // A fresh decoder rather than a flushed one: some decoders (AAC, Vorbis) keep
  // state through a flush, and a seek must decode exactly as a first read does.
  bool open_decoder() {
    ff().avcodec_free_context(&codec);
    const AVCodec* c = ff().avcodec_find_decoder(stream->codecpar->codec_id);
    if (!c) return false;
    codec = ff().avcodec_alloc_context3(c);
    if (!codec || ff().avcodec_parameters_to_context(codec, stream->codecpar) < 0) return false;
    // Export the encoder delay and padding instead of applying them.
    codec->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
    return ff().avcodec_open2(codec, c, nullptr) >= 0;
  }

  // The frames the library marks as past the stream's end, from the end of
  // the frame just appended to `pending` (its only frame).
  void drop_end_padding() {
    const AVFrameSideData* skip = ff().av_frame_get_side_data(frame, AV_FRAME_DATA_SKIP_SAMPLES);
    if (!skip || skip->size < 8 || channels == 0) return;
    const std::uint8_t* d = skip->data;
    const std::uint64_t padding = std::uint64_t{d[4]} | (std::uint64_t{d[5]} << 8) |
                                  (std::uint64_t{d[6]} << 16) | (std::uint64_t{d[7]} << 24);
    const std::uint64_t frames = pending.size() / channels;
    pending.resize(static_cast<std::size_t>(frames > padding ? frames - padding : 0) * channels);
  }

  std::int64_t to_frames(std::int64_t ts) const {
    return ff().av_rescale_q(ts, stream->time_base, AVRational{1, static_cast<int>(rate)});
  }

  // Decodes the next frame into `pending` (replacing what was there).
  // `stamp`: take the frame's time stamp as its position (after a seek).
  DecodeStatus decode_frame(bool stamp, std::string& error) {
    for (;;) {
      int r = ff().avcodec_receive_frame(codec, frame);
      if (r == 0) {
        const std::int64_t ts =
            frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
        frame_ts = ts == AV_NOPTS_VALUE ? std::nullopt : std::optional(to_frames(ts));
        if (stamp && frame_ts) {
          const std::int64_t at = *frame_ts - origin_pts;
          position = at > 0 ? static_cast<std::uint64_t>(at) : 0;
        }
        pending.clear();
        pending_pos = 0;
        const bool ok = append_frame(frame, channels, pending);
        if (ok && end_trims) drop_end_padding();
        ff().av_frame_unref(frame);
        if (!ok || pending.empty()) continue;  // formats we cannot read add nothing
        return DecodeStatus::Frames;
      }
      if (r == AVERROR_EOF) return DecodeStatus::End;
      if (r == AVERROR_INVALIDDATA) continue;
      if (r != AVERROR(EAGAIN)) {
        error = av_text(r);
        return DecodeStatus::Error;
      }
      if (draining) return DecodeStatus::End;
      r = ff().av_read_frame(format, packet);
      if (r == AVERROR_EOF || (r < 0 && ff().avio_feof(format->pb))) {
        draining = true;
        ff().avcodec_send_packet(codec, nullptr);
        continue;
      }
      if (r < 0) {
        error = av_text(r);
        return DecodeStatus::Error;
      }
      if (packet->stream_index != track) {
        ff().av_packet_unref(packet);
        continue;
      }
      r = ff().avcodec_send_packet(codec, packet);
      ff().av_packet_unref(packet);
      if (r < 0 && r != AVERROR(EAGAIN) && r != AVERROR_INVALIDDATA) {
        error = av_text(r);
        return DecodeStatus::Error;
      }
    }
  }

  std::uint64_t pending_frames() const {
    return channels ? (pending.size() - pending_pos) / channels : 0;
  }

  bool library_seek(std::uint64_t frame) {
    const std::int64_t ts = ff().av_rescale_q(static_cast<std::int64_t>(frame) + origin_pts,
                                         AVRational{1, static_cast<int>(rate)}, stream->time_base);
    const int r = ff().av_seek_frame(format, track, ts, AVSEEK_FLAG_BACKWARD);
    if (r < 0 || !open_decoder()) return false;
    draining = false;
    pending.clear();
    pending_pos = 0;
    position = kUnknown;  // until the next frame's time stamp tells
    return true;
  }

  // Decodes forward, dropping frames before `target`. With `stamp_first` the
  // first frame's time stamp says where the stream stands (after a library seek).
  Result<std::uint64_t, std::string> skip_to(std::uint64_t target, bool stamp_first) {
    std::string error;
    if (stamp_first) {
      const auto st = decode_frame(true, error);
      if (st == DecodeStatus::Error) return unexpected(error);
      if (position == kUnknown) return unexpected(std::string("no time stamp after the seek"));
      if (st == DecodeStatus::End) return position;
      if (position > target) return unexpected(std::string("seek landed after the target"));
    }
    while (position + pending_frames() <= target) {
      position += pending_frames();
      const auto st = decode_frame(false, error);
      if (st == DecodeStatus::Error) return unexpected(error);
      if (st == DecodeStatus::End) {
        pending.clear();
        pending_pos = 0;
        return position;
      }
    }
    pending_pos += static_cast<std::size_t>(target - position) * channels;
    position = target;
    return position;
  }

  // Back to the first frame; positions then count from 0 even without stamps.
  bool rewind() {
    if (!library_seek(0)) return false;
    position = 0;
    return true;
  }
};

FfmpegStream::FfmpegStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FfmpegStream::~FfmpegStream() = default;

Result<std::unique_ptr<FfmpegStream>, StreamOpenError> FfmpegStream::open(
    const std::filesystem::path& path, std::uint32_t known_rate, std::uint64_t start_offset,
    bool stream_ends, std::string_view demuxer) {
  using Kind = StreamOpenError::Kind;
  std::string not_loaded;
  if (!load_ffmpeg(&not_loaded)) return unexpected(StreamOpenError{Kind::LibraryMissing, {}, not_loaded});
  // FFmpeg's own console messages would only duplicate the errors we return.
  static std::once_flag quiet;
  std::call_once(quiet, [] { ff().av_log_set_level(AV_LOG_QUIET); });
  auto s = std::make_unique<Impl>();
  s->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (s->fd < 0) return unexpected(StreamOpenError{Kind::Io, {errno, std::generic_category()}, {}});
  auto* buffer = static_cast<std::uint8_t*>(ff().av_malloc(kIoBufferBytes));
  s->io = ff().avio_alloc_context(buffer, kIoBufferBytes, 0, &s->fd, read_fd, nullptr, seek_fd);
  if (!s->io) {
    ff().av_free(buffer);
    return unexpected(StreamOpenError{Kind::Probe, {}, av_text(AVERROR(ENOMEM))});
  }
  // Pipes and other unseekable inputs: FFmpeg must not plan on seeking them.
  if (::lseek(s->fd, 0, SEEK_CUR) < 0) s->io->seekable = 0;
  s->format = ff().avformat_alloc_context();
  s->format->pb = s->io;
  s->format->flags |= AVFMT_FLAG_CUSTOM_IO;
  s->format->skip_initial_bytes = static_cast<std::int64_t>(start_offset);
  AVDictionary* options = nullptr;
  ff().av_dict_set(&options, "ignore_editlist", "1", 0);  // we trim by the edit list ourselves
  // A stream of a few frames is a weak guess to the library's probe (a single
  // AAC or MP3 frame can score higher as MPEG-TS), so the format our own
  // reader found is named; otherwise the path doubles as the extension hint.
  const std::string demuxer_name(demuxer);
  const AVInputFormat* format = demuxer.empty() ? nullptr : ff().av_find_input_format(demuxer_name.c_str());
  int r = ff().avformat_open_input(&s->format, path.c_str(), format, &options);
  ff().av_dict_free(&options);
  if (r < 0) return unexpected(StreamOpenError{Kind::Probe, {}, av_text(r)});
  r = ff().avformat_find_stream_info(s->format, nullptr);
  if (r < 0) return unexpected(StreamOpenError{Kind::Probe, {}, av_text(r)});

  for (unsigned i = 0; i < s->format->nb_streams; ++i) {
    const auto* par = s->format->streams[i]->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->codec_id != AV_CODEC_ID_NONE) {
      s->track = static_cast<int>(i);
      break;
    }
  }
  if (s->track < 0) return unexpected(StreamOpenError{Kind::NoTrack, {}, {}});
  s->stream = s->format->streams[s->track];
  s->end_trims = stream_ends;
  const auto* par = s->stream->codecpar;
  s->rate = par->sample_rate > 0 ? static_cast<std::uint32_t>(par->sample_rate) : known_rate;
  if (s->rate == 0) return unexpected(StreamOpenError{Kind::NoSampleRate, {}, {}});

  if (!ff().avcodec_find_decoder(par->codec_id)) {
    return unexpected(StreamOpenError{Kind::Decoder, {}, av_text(AVERROR_DECODER_NOT_FOUND)});
  }
  if (!s->open_decoder()) {
    return unexpected(StreamOpenError{Kind::Decoder, {}, "the decoder could not be opened"});
  }
  s->packet = ff().av_packet_alloc();
  s->frame = ff().av_frame_alloc();
  s->channels = static_cast<std::size_t>(s->codec->ch_layout.nb_channels);
  if (s->channels == 0) s->channels = static_cast<std::size_t>(par->ch_layout.nb_channels);

  // The first frame: its time stamp is where positions count from (Ogg
  // streams start above 0) and its samples come first.
  std::string error;
  const auto st = s->decode_frame(false, error);
  if (st == DecodeStatus::Error) return unexpected(StreamOpenError{Kind::FirstDecode, {}, error});
  if (st == DecodeStatus::Frames && s->frame_ts) s->origin_pts = *s->frame_ts;
  s->position = 0;
  s->trust_stamps = std::strcmp(s->format->iformat->name, "ogg") != 0;
  return std::unique_ptr<FfmpegStream>(new FfmpegStream(std::move(s)));
}

std::uint64_t FfmpegStream::channel_mask() const {
  const auto& layout = impl_->stream->codecpar->ch_layout;
  return layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
}
std::size_t FfmpegStream::channels() const { return impl_->channels; }
std::uint32_t FfmpegStream::sample_rate() const { return impl_->rate; }
std::uint64_t FfmpegStream::position() const { return impl_->position; }
bool FfmpegStream::broken() const { return impl_->broken; }

std::string FfmpegStream::codec_name() const {
  const AVCodec* codec = impl_->codec ? impl_->codec->codec : nullptr;
  return codec && codec->name ? codec->name : "";
}

std::uint64_t FfmpegStream::total_frames() const {
  const auto* st = impl_->stream;
  if (st->duration == AV_NOPTS_VALUE || st->duration <= 0) return 0;
  // A length guessed from the bit rate (MP3 without a Xing header, ADTS) is no
  // frame count: capping reads at it could cut the sound's end.
  if (impl_->format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) return 0;
  return static_cast<std::uint64_t>(impl_->to_frames(st->duration));
}

DecodeStatus FfmpegStream::decode_next(std::vector<float>& out, std::size_t out_channels,
                                       std::size_t& frames, std::string& error_text) {
  auto& s = *impl_;
  frames = 0;
  if (s.broken || s.channels == 0) return DecodeStatus::End;
  if (s.pending_frames() == 0) {
    const auto st = s.decode_frame(false, error_text);
    if (st != DecodeStatus::Frames) return st;
  }
  frames = s.pending_frames();
  s.position += frames;
  if (out.empty() && out_channels == s.channels && s.pending_pos == 0) {
    // The common case, a whole frame to an empty buffer: hand the buffer
    // over and keep the caller's for the next frame, no copy.
    std::swap(out, s.pending);
    s.pending.clear();
    return DecodeStatus::Frames;
  }
  const float* src = s.pending.data() + s.pending_pos;
  const std::size_t base = out.size();
  if (out_channels == s.channels) {
    out.insert(out.end(), src, src + frames * out_channels);
    s.pending.clear();
    s.pending_pos = 0;
    return DecodeStatus::Frames;
  }
  out.resize(base + frames * out_channels, 0.0f);
  const std::size_t common = std::min(s.channels, out_channels);
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t c = 0; c < common; ++c)
      out[base + f * out_channels + c] = src[f * s.channels + c];
  }
  s.pending.clear();
  s.pending_pos = 0;
  return DecodeStatus::Frames;
}

Result<std::uint64_t, std::string> FfmpegStream::seek_exact(std::uint64_t frame) {
  auto& s = *impl_;
  if (s.broken) return unexpected(std::string("stream unusable after a failed seek"));
  // A short way ahead: decoding on is exact and cheaper than a library seek.
  if (frame >= s.position && frame - s.position <= kSeekPrerollFrames) {
    auto landed = s.skip_to(frame, false);
    if (landed) return landed;
  }
  const std::uint64_t early = frame > kSeekPrerollFrames ? frame - kSeekPrerollFrames : 0;
  if (s.trust_stamps && s.library_seek(early)) {
    auto landed = s.skip_to(frame, true);
    if (landed) return landed;
  }
  // The library could not seek, or its time stamps did not lead to the target:
  // decode from the start, counting frames.
  if (!s.rewind()) {
    s.broken = true;
    s.position = 0;
    return unexpected(std::string("seek failed and the stream cannot be rewound"));
  }
  auto landed = s.skip_to(frame, false);
  if (!landed) {
    s.rewind();
    return landed;
  }
  return landed;
}

Result<std::uint64_t, std::string> FfmpegStream::decode_on_to(std::uint64_t frame) {
  auto& s = *impl_;
  if (s.broken) return unexpected(std::string("stream unusable after a failed seek"));
  if (s.position == Impl::kUnknown || frame < s.position) return unexpected(std::string("the frame lies behind the stream"));
  return s.skip_to(frame, false);
}

}  // namespace orvane::audio_core::decode
