#include "audio_core/cut_off.h"

#include <algorithm>
#include <cstdint>

namespace orvane::audio_core {

bool too_little_audio(const AudioFileInfo& info) {
  // No channels or no rate is a refusal of its own, where a face has one.
  if (info.channels == 0 || info.sample_rate == 0) return false;
  const std::uint64_t least = info.sample_rate / 10;
  // No frame at all is nothing to hear, cut or not.
  if (info.total_samples == 0) return true;
  if (static_cast<int>(format_kind_from_ext(info.format_type)) > static_cast<int>(FormatKind::Aiff)) {
    return info.stream_cut_off && info.total_samples < least;
  }
  std::uint64_t frame = pcm_frame_bytes(info);
  if (frame == 0) frame = 1;
  // What the header declares, not the frames the reader found room for.
  const std::uint64_t declared = std::max(
      info.declared_data_size, info.total_samples > UINT64_MAX / frame ? UINT64_MAX : info.total_samples * frame);
  std::uint64_t present = info.file_size > info.data_offset ? info.file_size - info.data_offset : 0;
  if (info.data_size < present) present = info.data_size;
  if (present >= declared) return false;
  return present / frame < std::max<std::uint64_t>(least, 1);
}

bool is_empty_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) && std::filesystem::file_size(path, error) == 0 && !error;
}

}  // namespace orvane::audio_core
