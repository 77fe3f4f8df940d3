// Whether a compressed file's frames run on to its end.
#include "audio_core/stream_damage.h"

#include "read/decoder_probe.h"
#include "read/file_source.h"
#include "read/flac_frames.h"
#include "read/stream_params.h"

namespace orvane::audio_core {

namespace {

// Whether the audio breaks off before the end of the file.
bool breaks_off(const std::filesystem::path& path, const AudioFileInfo& info, FormatKind kind, const FileSource& file) {
  const bool adts = kind == FormatKind::Aac && info.format_type == "aac";
  if (kind == FormatKind::Flac) {
    auto reaches = flac_frames_reach_the_end(file);
    return reaches && !*reaches;
  }
  // An MP4's AAC frames have no headers to follow: what the decoder makes of
  // its last ones tells.
  if (kind == FormatKind::Aac && !adts) {
    constexpr std::uint64_t kLastFrames = 8 * 1024;
    auto decode = last_frames_decode(path, kLastFrames);
    return decode && !*decode;
  }
  if (adts) {
    auto reaches = adts_frames_reach_the_end(file);
    return reaches && !*reaches;
  }
  if (kind == FormatKind::Mp3) {
    auto reaches = mp3_frames_reach_the_end(file);
    return reaches && !*reaches;
  }
  auto reaches = ogg_pages_reach_the_end(file);
  return reaches && !*reaches;
}

}  // namespace

AudioDamage audio_damage(const std::filesystem::path& path, const AudioFileInfo& info) {
  const FormatKind kind = format_kind_from_ext(info.format_type);
  const bool adts = kind == FormatKind::Aac && info.format_type == "aac";
  const bool mp4_aac = kind == FormatKind::Aac && info.format_type == "m4a" && info.encoding == "aac";
  if (kind != FormatKind::Flac && kind != FormatKind::Mp3 && kind != FormatKind::Ogg && !adts && !mp4_aac)
    return AudioDamage::None;
  // An Ogg whose last whole page does not end its stream is cut off by its
  // own reckoning, junk after that page or not: its pages tell which.
  if (info.stream_cut_off && kind != FormatKind::Ogg) return AudioDamage::None;
  auto file = FileSource::open(path);
  if (!file) return AudioDamage::None;
  if (breaks_off(path, info, kind, *file)) return AudioDamage::BreaksOff;
  if (kind == FormatKind::Flac) {
    auto first_whole = flac_first_frame_whole(*file);
    if (first_whole && !*first_whole) return AudioDamage::FirstFramesLost;
  }
  return AudioDamage::None;
}

}  // namespace orvane::audio_core
