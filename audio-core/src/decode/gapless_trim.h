#pragma once
// How much of a compressed stream is encoder delay and padding, read from the
// file's first bytes by its format type. Shared by the compressed reader and
// the playback source so both count the same frames.
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "base/result.h"

namespace orvane::audio_core::decode {

struct GaplessTrim {
  std::uint64_t delay_frames = 0;  // decoded frames to drop at the start
  std::uint64_t end_padding = 0;   // decoded frames to drop at the end

  // Frames left to play of a stream of `total` decoded frames (0: unknown,
  // then nothing is known either).
  std::uint64_t playable(std::uint64_t total) const;
};

// MP3: the LAME-format tag (no tag: nothing to trim); an MP3 that cannot be
// opened is an error. M4A: the sound track's edit list or iTunSMPB, else 2048
// frames of delay for AAC and nothing for other codecs. Raw ADTS: 2048 frames.
// Other formats: nothing. Read problems are logged as warnings.
Result<GaplessTrim, std::error_code> read_gapless_trim(const std::filesystem::path& path,
                                                       std::string_view format_type);

}  // namespace orvane::audio_core::decode
