#include "read/decoder_probe.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <string>
#include <vector>

#include "decode/ffmpeg_stream.h"
#include "read/private_table.h"

namespace orvane::audio_core {

namespace {

// The stream opened on this thread; a probe pool worker leaves it to the caller.
// `first_decode_fails`, when given, is set where the stream opened but not
// even its first frame decoded.
Result<std::unique_ptr<decode::FfmpegStream>, AudioParseError> open_stream(const std::filesystem::path& path,
                                                                           bool to_end,
                                                                           bool* first_decode_fails = nullptr) {
  using Kind = decode::StreamOpenError::Kind;
  if (auto* notes = private_table_notes()) {
    notes->needs_decoder = true;
    return unexpected(AudioParseError::unsupported("the decoder is not loaded on this thread"));
  }
  auto stream = decode::FfmpegStream::open(path, 0, 0, to_end);
  if (!stream) {
    const auto& e = stream.error();
    if (first_decode_fails) *first_decode_fails = e.kind == Kind::FirstDecode;
    switch (e.kind) {
      case Kind::Io: return unexpected(AudioParseError::io(e.io));
      case Kind::NoTrack: return unexpected(AudioParseError::missing_chunk("audio track"));
      case Kind::NoSampleRate: return unexpected(AudioParseError::invalid_header("sample_rate not found"));
      case Kind::LibraryMissing: return unexpected(AudioParseError::decoder_missing(e.text));
      default: return unexpected(AudioParseError::unsupported("FFmpeg: " + e.text));
    }
  }
  return std::move(*stream);
}

std::uint64_t decode_all(decode::FfmpegStream& stream) {
  std::vector<float> decoded;
  std::string why;
  std::uint64_t counted = 0;
  const std::size_t channels = std::max<std::size_t>(stream.channels(), 1);
  for (;;) {
    decoded.clear();
    std::size_t got = 0;
    if (stream.decode_next(decoded, channels, got, why) != decode::DecodeStatus::Frames) break;
    counted += got;
  }
  return counted;
}

}  // namespace

Result<std::uint64_t, AudioParseError> count_decoded_frames(const std::filesystem::path& path) {
  auto stream = open_stream(path, true);
  ORVANE_TRY(stream);
  const std::uint64_t counted = decode_all(**stream);
  if (counted == 0) return unexpected(AudioParseError::invalid_header("no audio frames decode"));
  return counted;
}

Result<DecodedStream, AudioParseError> probe_stream_with_decoder(const std::filesystem::path& path) {
  auto stream = open_stream(path, false);
  ORVANE_TRY(stream);
  DecodedStream p;
  p.sample_rate = (*stream)->sample_rate();
  const std::uint64_t mask = (*stream)->channel_mask();
  if (mask != 0 && mask <= std::numeric_limits<std::uint32_t>::max()) {
    p.channel_mask = static_cast<std::uint32_t>(mask);
    p.channels = static_cast<std::uint16_t>(std::popcount(mask));
  } else {
    p.channels = static_cast<std::uint16_t>(
        std::min<std::size_t>((*stream)->channels(), std::numeric_limits<std::uint16_t>::max()));
  }
  if (const std::uint64_t frames = (*stream)->total_frames(); frames > 0) {
    p.frames = frames;
  } else {
    // The library cannot tell the length of such a stream: it is what
    // decoding it gives, as the reader will.
    const std::uint64_t counted = decode_all(**stream);
    if (counted == 0) return unexpected(AudioParseError::invalid_header("no audio frames decode"));
    p.frames = counted;
  }
  p.codec = (*stream)->codec_name();
  return p;
}

Result<bool, AudioParseError> last_frames_decode(const std::filesystem::path& path, std::uint64_t from_end) {
  bool first_decode_fails = false;
  auto stream = open_stream(path, false, &first_decode_fails);
  // Audio of which not even the first frame decodes runs on to no end.
  if (!stream && first_decode_fails) return false;
  ORVANE_TRY(stream);
  const std::uint64_t total = (*stream)->total_frames();
  if (total == 0) return true;  // no length to go back from: nothing to tell
  // A seek decodes its way to the frame (from the start, when the library's
  // own seek leads to no frame that decodes): a decoder error on the way is
  // audio that does not run on to the end.
  auto stood = (*stream)->seek_exact(total > from_end ? total - from_end : 0);
  if (!stood) return false;
  const std::uint64_t expected = total > *stood ? total - *stood : 0;
  return 2 * decode_all(**stream) >= expected;
}

}  // namespace orvane::audio_core
