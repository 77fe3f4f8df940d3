// The streaming PCM decoder and the frame-range reader.
#include "audio_core/pcm_decoder.h"

#include <fmt/format.h>

#include <limits>

#include "pcm/pcm_convert.h"
#include "read/file_source.h"

namespace orvane::audio_core {

// Everything a decoder carries between reads. `position` and `frames_read` advance together, by
// whole frames, so the next read starts on a frame boundary.
struct PcmDecoder::State {
  AudioFileInfo info;
  FileSource file;
  std::uint64_t position = 0;  // byte offset of the next unread sample byte
  // Raw bytes of the current block; kept between calls so that reads of the same size reuse the
  // memory.
  std::vector<std::uint8_t> byte_buffer;
  std::uint64_t frames_read = 0;
};

PcmDecoder::PcmDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here, where State is a complete type, because destroying the unique_ptr needs its
// definition.
PcmDecoder::~PcmDecoder() = default;
PcmDecoder::PcmDecoder(PcmDecoder&&) noexcept = default;
PcmDecoder& PcmDecoder::operator=(PcmDecoder&&) noexcept = default;
// Dereferences the state, so a decoder that has been moved from must not be asked.
const AudioFileInfo& PcmDecoder::info() const { return state_->info; }
std::uint64_t PcmDecoder::frames_read() const { return state_->frames_read; }

namespace {

// Samples are read at the width of their container, the frame's share per
// channel: WAV and AIFF store narrower samples (12 bits in 2 bytes, 20 in 3,
// 24 in 4) left-justified, so the container's full scale is theirs too.
std::uint16_t container_bits(std::uint64_t frame_bytes, std::uint16_t channels) {
  // 0 marks a frame that cannot be split evenly or a sample wider than 8 bytes, and
  // layout_supported then refuses it. A stereo frame of 6 bytes gives 24 bits; one of 5 bytes
  // gives 0.
  if (channels == 0 || frame_bytes % channels != 0 || frame_bytes / channels > 8) return 0;
  return static_cast<std::uint16_t>(frame_bytes / channels * 8);
}

// The streaming decoder insists on the encoding that matches the width:
// integers of up to 32 bits are "pcm", floats of 32 or 64 bits "float";
// 8-bit signedness follows the container.
std::optional<SampleLayout> stream_layout(const AudioFileInfo& info) {
  SampleLayout l;
  l.bits = container_bits(pcm_frame_bytes(info), info.channels);
  l.big_endian = !info.little_endian;
  l.signed_8bit = eight_bit_is_signed(info.format_type);
  // A sample cannot be wider than its container: 24 bits declared in a 2-byte container is
  // refused.
  if (info.bit_depth > l.bits) return std::nullopt;
  if (info.encoding == "float") {
    // Floats must fill the container exactly, because a padded float could not be reinterpreted
    // bit for bit as padded integers can.
    if (info.bit_depth != l.bits) return std::nullopt;
    l.is_float = true;
  } else if (info.encoding != "pcm") {
    return std::nullopt;
  }
  if (!layout_supported(l)) return std::nullopt;
  return l;
}

PcmDecodeError io_error(std::error_code ec) { return {PcmDecodeErrorKind::Io, ec.message(), ec}; }
PcmDecodeError message(std::string text) {
  return {PcmDecodeErrorKind::Message, std::move(text), {}};
}

// Dividing the maximum by `a` tests for overflow before multiplying, as an unsigned product would
// wrap to a small, plausible number.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a)
    return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

}  // namespace

// Opens the file and places the decoder at the first sample byte. The format is not checked here:
// a bad channel count, depth or layout shows up as an error from read_pcm_frames.
Result<PcmDecoder, PcmDecodeError> open_pcm_decoder(const std::filesystem::path& path,
                                                    AudioFileInfo info) {
  auto file = FileSource::open(path);
  if (!file) return unexpected(io_error(file.error()));
  auto state = std::make_unique<PcmDecoder::State>(
      PcmDecoder::State{std::move(info), std::move(*file), 0, {}, 0});
  state->position = state->info.data_offset;
  return PcmDecoder(std::move(state));
}

// Fills `out` with interleaved samples and returns the number of frames, not samples. The count is
// limited by what total_samples leaves and by the whole frames that fit in `out`: 1000 floats at 6
// channels ask for at most 166 frames. A return of 0 means the end, or an `out` too small for one
// frame.
Result<std::uint64_t, PcmDecodeError> read_pcm_frames(PcmDecoder& decoder, std::span<float> out) {
  PcmDecoder::State& s = *decoder.state_;
  const AudioFileInfo& info = s.info;
  if (info.channels == 0) return unexpected(message("チャンネル数が0です"));
  if (info.bit_depth < 8)
    return unexpected(message(fmt::format("ビット深度が不正です: {}", info.bit_depth)));
  const std::uint64_t left =
      info.total_samples > s.frames_read ? info.total_samples - s.frames_read : 0;
  const std::uint64_t frames = std::min<std::uint64_t>(left, out.size() / info.channels);
  // Comes before the layout check, so a request for no frames returns 0 even for an encoding that
  // would be refused.
  if (frames == 0) return std::uint64_t{0};
  const auto layout = stream_layout(info);
  if (!layout) return unexpected(message(fmt::format("{}bit {}", info.bit_depth, info.encoding)));

  const auto frame_bytes = static_cast<std::size_t>(pcm_frame_bytes(info));
  const std::size_t wanted = static_cast<std::size_t>(frames) * frame_bytes;
  // The buffer grows but does not shrink, so it may be larger than this block; `wanted`, not its
  // size, bounds the read.
  if (s.byte_buffer.size() < wanted) s.byte_buffer.resize(wanted, 0);
  // Reads until the block is full or the file ends: a short system read must
  // not leave half a frame behind, or every later frame would be misaligned.
  auto got = s.file.read_into(s.position, s.byte_buffer.data(), wanted);
  if (!got) return unexpected(io_error(got.error()));
  // At the end of a cut file the division drops a partial frame: 10 bytes at 4 per frame give 2
  // frames, and the position moves by 8.
  const std::size_t frames_got = *got / frame_bytes;
  s.position += frames_got * frame_bytes;
  if (frames_got == 0) return std::uint64_t{0};
  convert_samples(s.byte_buffer.data(), frames_got * info.channels, *layout, out.data());
  s.frames_read += frames_got;
  return std::uint64_t{frames_got};
}

PcmSource pcm_source_from_info(const std::filesystem::path& path, const AudioFileInfo& info) {
  PcmSource source;
  source.path = path;
  source.encoding = info.encoding;
  source.data_offset = info.data_offset;
  // A size of 0 is left unset, which read_pcm_range takes as "no known limit" and then stops at
  // the end of the file instead.
  if (info.data_size != 0) source.data_size = info.data_size;
  source.channels = info.channels;
  source.bit_depth = info.bit_depth;
  source.block_align = info.block_align;
  source.big_endian = !info.little_endian;
  source.signed_8bit = eight_bit_is_signed(info.format_type);
  return source;
}

// Reads a range independently of any decoder: it checks the layout, works out the byte range,
// opens the file and converts what is there. A range that runs past the data is shortened, so the
// result may hold fewer samples than asked for, or none.
Result<std::vector<float>, std::string> read_pcm_range(const PcmSource& source,
                                                       std::uint64_t start_frame,
                                                       std::uint64_t frame_count) {
  // Carries just the three fields copied here into pcm_frame_bytes, so that the frame size comes
  // from the same function the streaming decoder uses.
  AudioFileInfo shape;
  shape.channels = source.channels;
  shape.bit_depth = source.bit_depth;
  shape.block_align = source.block_align;
  const std::uint64_t frame_bytes = pcm_frame_bytes(shape);
  if (frame_bytes == 0 || source.bit_depth < 8)
    return unexpected(
        std::string("bytes_per_frame が 0 です（bit_depth またはチャンネル数が不正）"));
  const std::uint64_t sample_bytes = frame_bytes / source.channels;
  SampleLayout layout;
  layout.bits = container_bits(frame_bytes, source.channels);
  // Any encoding other than "float" is read as integers here, whereas stream_layout accepts
  // nothing but "pcm" and "float".
  layout.is_float = source.encoding == "float";
  layout.big_endian = source.big_endian;
  layout.signed_8bit = source.signed_8bit;
  if (!layout_supported(layout) || source.bit_depth > layout.bits ||
      (layout.is_float && source.bit_depth != layout.bits)) {
    const PcmFormatError e{
        PcmFormatErrorKind::UnsupportedFormat,
        fmt::format("{}bit {} は未対応です", source.bit_depth,
                    codec_kind_name(layout.is_float ? CodecKind::Float : CodecKind::Pcm))};
    return unexpected(fmt::format("デコードエラー: {}", pcm_format_error_display(e)));
  }

  // Huge frame numbers saturate instead of wrapping round to a valid offset near the start. With
  // 8-byte frames, frame 2^61 would otherwise land at byte 0.
  const std::uint64_t relative = saturating_mul(start_frame, frame_bytes);
  const std::uint64_t position = saturating_add(source.data_offset, relative);
  // With 1000 bytes of data and 4-byte frames, 20 frames from frame 240 start at byte 960 and want
  // 80 bytes, cut below to 40.
  std::uint64_t wanted = saturating_mul(frame_count, frame_bytes);
  // Never past the sample data: chunks after it are not audio.
  if (source.data_size)
    wanted = relative >= *source.data_size ? 0 : std::min(wanted, *source.data_size - relative);

  auto file = FileSource::open(source.path);
  if (!file) return unexpected(fmt::format("ファイルオープンエラー: {}", file.error().message()));
  // Offsets above the signed 64-bit range are reported as a failed seek. Since this follows the
  // open and precedes the empty result, a missing file or an impossible offset is an error even
  // when nothing would be read.
  if (position > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return unexpected(fmt::format("シークエラー: {}",
                                  std::make_error_code(std::errc::invalid_argument).message()));
  }
  if (wanted == 0) return std::vector<float>{};
  // Nothing lies past the end of the file: do not allocate for it.
  const std::uint64_t available = position >= file->size() ? 0 : file->size() - position;
  wanted = std::min(wanted, available);
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(wanted));
  auto got = file->read_into(position, raw.data(), raw.size());
  if (!got) return unexpected(fmt::format("読み込みエラー: {}", got.error().message()));
  // The read may still come up short, so the count follows the bytes received; a partial sample at
  // the end is dropped.
  const std::size_t samples = *got / sample_bytes;
  std::vector<float> out(samples);
  convert_samples(raw.data(), samples, layout, out.data());
  return out;
}

}  // namespace orvane::audio_core
