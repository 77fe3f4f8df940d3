// What the decoders trim, from the same readers the probe uses
// (read/stream_params.h): the MP3 stream after every leading ID3v2 tag, the
// MP4 sound track within a `moov` found wherever it sits.
#include "decode/gapless_trim.h"

#include "base/logging.h"
#include "read/file_source.h"
#include "read/stream_params.h"

namespace orvane::audio_core::decode {
namespace {

constexpr std::string_view kLog = "audio_core::decoder::compressed_reader";
// The decoder's own delay on top of the encoder delay the LAME tag records.
constexpr std::uint64_t kMp3DecoderDelay = 529;

Result<GaplessTrim, std::error_code> mp3_trim(const FileSource& file) {
  auto start = skip_leading_id3v2(file);
  if (!start) return unexpected(start.error());
  auto stream = read_mp3_stream(file, *start, false);
  if (!stream) return unexpected(stream.error());
  if (!*stream || !(*stream)->gapless) return GaplessTrim{};
  const GaplessInfo lame = *(*stream)->gapless;
  // The tag's padding counts to the end of the last frame as the encoder saw
  // it; the decoder's 529-frame delay shifts the audio that much later, so
  // that much less is padding at the end.
  const std::uint64_t padding =
      lame.padding > kMp3DecoderDelay ? lame.padding - kMp3DecoderDelay : 0;
  return GaplessTrim{lame.delay + kMp3DecoderDelay, padding};
}

GaplessTrim mp4_trim(const FileSource& file) {
  const GaplessTrim priming{kAacDefaultPriming, 0};
  auto moov = read_moov(file);
  if (!moov) {
    logging::warn(kLog, "AAC/M4A ギャップレス情報の読み込みに失敗: {}", moov.error().detail);
    return priming;
  }
  auto stream = read_mp4_stream(*moov);
  if (!stream) return priming;
  if (stream->gapless) return GaplessTrim{stream->gapless->delay, stream->gapless->padding};
  return stream->default_priming ? priming : GaplessTrim{};
}

}  // namespace

std::uint64_t GaplessTrim::playable(std::uint64_t total) const {
  if (total <= delay_frames) return 0;
  const std::uint64_t after_delay = total - delay_frames;
  return after_delay > end_padding ? after_delay - end_padding : 0;
}

Result<GaplessTrim, std::error_code> read_gapless_trim(const std::filesystem::path& path,
                                                       std::string_view format_type) {
  const bool mp3 = format_type == "mp3";
  const bool mp4 = format_type == "m4a";
  if (!mp3 && !mp4) return GaplessTrim{format_type == "aac" ? kAacDefaultPriming : 0, 0};
  auto file = FileSource::open(path);
  if (!file) {
    if (mp3) return unexpected(file.error());
    logging::warn(kLog, "AAC/M4A ギャップレス情報の読み込みに失敗: {}", file.error().message());
    return GaplessTrim{kAacDefaultPriming, 0};
  }
  return mp3 ? mp3_trim(*file) : mp4_trim(*file);
}

}  // namespace orvane::audio_core::decode
