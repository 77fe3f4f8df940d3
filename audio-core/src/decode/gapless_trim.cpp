// What the decoders trim, from the same readers the probe uses
// (read/stream_params.h): the MP3 stream after every leading ID3v2 tag, the
// MP4 sound track within a `moov` found wherever it sits.
#include "decode/gapless_trim.h"

#include "base/logging.h"
#include "read/file_source.h"
#include "read/flac_frames.h"
#include "read/stream_params.h"

namespace orvane::audio_core::decode {
namespace {

constexpr std::string_view kLog = "audio_core::decoder::compressed_reader";

// What an AAC stream without a record of its own drops: 2048 frames.
GaplessTrim usual_aac_priming() {
  GaplessTrim trim;
  trim.delay_frames = kAacDefaultPriming;
  return trim;
}

GaplessTrim trim_of(const StreamParams& stream) {
  GaplessTrim trim;
  if (auto ends = decoded_trim(stream)) {
    trim.delay_frames = ends->delay;
    trim.end_padding = ends->padding;
  }
  trim.stream_frames = stream.frames;
  return trim;
}

Result<GaplessTrim, std::error_code> mp3_stream_trim(const FileSource& file) {
  auto start = skip_leading_id3v2(file);
  ORVANE_TRY(start);
  auto stream = read_mp3_stream(file, *start, false);
  ORVANE_TRY(stream);
  if (!*stream) return GaplessTrim{};
  if ((*stream)->gapless && !(*stream)->frames) {
    // End padding to drop but no count to find the end by: count the frames,
    // as the probe does.
    stream = read_mp3_stream(file, *start, true);
    ORVANE_TRY(stream);
    if (!*stream) return GaplessTrim{};
  }
  GaplessTrim trim = trim_of(**stream);
  trim.start_offset = (*stream)->first_frame_offset.value_or(0);
  trim.to_end = (*stream)->joined;
  trim.demuxer = "mp3";
  return trim;
}

// A read that fails after the file opened costs only the trim: the decoder
// reads the same file next and says what it cannot read.
GaplessTrim mp3_trim(const FileSource& file) {
  auto trim = mp3_stream_trim(file);
  if (!trim) {
    logging::warn(kLog, "MP3 ギャップレス情報の読み込みに失敗: {}", trim.error().message());
    return GaplessTrim{};
  }
  return *trim;
}

GaplessTrim mp4_trim(const FileSource& file) {
  const GaplessTrim priming = usual_aac_priming();
  auto stream = read_mp4_file_stream(file);
  if (!stream) {
    logging::warn(kLog, "AAC/M4A ギャップレス情報の読み込みに失敗: {}", stream.error().detail);
    return priming;
  }
  if (!*stream) return priming;
  return trim_of(**stream);
}

Result<std::optional<StreamParams>, std::error_code> adts_stream(const FileSource& file) {
  auto start = skip_leading_id3v2(file);
  ORVANE_TRY(start);
  return read_adts_stream(file, *start, true);
}

// AAC's usual priming for a real ADTS stream, with its frames counted as the
// probe counts them; none for a stream that only starts like one (the probe
// took its parameters and length from the decoder). A read that fails takes
// the usual priming, as an MP4 file's does.
GaplessTrim adts_trim(const FileSource& file) {
  auto stream = adts_stream(file);
  if (!stream) {
    logging::warn(kLog, "AAC/M4A ギャップレス情報の読み込みに失敗: {}", stream.error().message());
    return usual_aac_priming();
  }
  if (!*stream) return GaplessTrim{};
  GaplessTrim trim = trim_of(**stream);
  trim.demuxer = "aac";
  return trim;
}

// No trim; the length its frames show, which may run past STREAMINFO's, and
// every frame after it too.
Result<GaplessTrim, std::error_code> flac_trim(const FileSource& file) {
  auto stream = read_flac_file_stream(file);
  ORVANE_TRY(stream);
  GaplessTrim trim;
  if (*stream) trim.stream_frames = (*stream)->frames;
  trim.to_end = true;
  return trim;
}

// A single Ogg stream ends where its last granule says (the library's length);
// chained streams are all read, as the probe measured them.
GaplessTrim ogg_trim(const FileSource& file) {
  GaplessTrim trim;
  auto chained = ogg_streams_chained(file);
  if (!chained) {
    logging::warn(kLog, "Ogg の連結の確認に失敗: {}", chained.error().detail);
    return trim;
  }
  trim.to_end = *chained;
  return trim;
}

}  // namespace

std::uint64_t GaplessTrim::playable(std::uint64_t total) const {
  if (total <= delay_frames) return 0;
  const std::uint64_t after_delay = total - delay_frames;
  return after_delay > end_padding ? after_delay - end_padding : 0;
}

std::uint64_t GaplessTrim::limit(std::uint64_t library_total) const {
  if (to_end) return kNoFrameLimit;
  if (stream_frames && *stream_frames > 0) return playable(*stream_frames);
  return library_total > 0 ? playable(library_total) : kNoFrameLimit;
}

Result<GaplessTrim, std::error_code> read_gapless_trim(const std::filesystem::path& path,
                                                       std::string_view format_type) {
  const bool mp3 = format_type == "mp3";
  const bool mp4 = format_type == "m4a";
  const bool adts = format_type == "aac";
  const bool flac = format_type == "flac";
  const bool ogg = format_type == "ogg";
  if (!mp3 && !mp4 && !adts && !flac && !ogg) return GaplessTrim{};
  auto file = FileSource::open(path);
  if (!file) {
    if (mp3 || flac || ogg) return unexpected(file.error());
    logging::warn(kLog, "AAC/M4A ギャップレス情報の読み込みに失敗: {}", file.error().message());
    return usual_aac_priming();
  }
  if (adts) return adts_trim(*file);
  if (flac) return flac_trim(*file);
  if (ogg) return ogg_trim(*file);
  return mp3 ? mp3_trim(*file) : mp4_trim(*file);
}

}  // namespace orvane::audio_core::decode
