/*
 * Asks sound_frames for the length a FLAC really decodes to and reports whether it exceeds the
 * header's count: 1500 decoded against 1000 counted gives true, equal counts false.
 */
#include "decode/stream_parts.h"

#include "audio_core/sound_length.h"

namespace orvane::audio_core::decode {

bool flac_in_parts(const std::filesystem::path& path, std::uint32_t sample_rate, std::size_t channels,
                   std::uint64_t counted) {
  AudioFileInfo info;
  info.format_type = "flac";
  info.sample_rate = sample_rate;
  info.channels = static_cast<decltype(info.channels)>(channels);
  info.total_samples = counted;
  auto length = sound_frames(path, info);
  return length && *length > counted;
}

}  // namespace orvane::audio_core::decode
