#pragma once
// One decoder for any source the scratch area takes: the PCM decoder for WAV
// and AIFF, the compressed reader for the rest. Frames come as interleaved f32.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "audio_core/audio_file_info.h"
#include "audio_core/compressed_reader.h"
#include "audio_core/pcm_decoder.h"
#include "base/result.h"

namespace orvane::domain::scratch {

struct ScratchDecoder {
  std::variant<audio_core::PcmDecoder, audio_core::CompressedReader> reader;
  audio_core::AudioFileInfo info;
};

std::optional<ScratchDecoder> open_scratch_decoder(const std::filesystem::path& path,
                                                   const audio_core::AudioFileInfo& info);
// Frames written into `out` (whole frames), 0 at the end; the error text.
Result<std::size_t, std::string> read_frames(ScratchDecoder& d, std::span<float> out);
// Length in frames: the sound's length (audio_core/sound_length.h), 0 when
// it cannot be told.
std::uint64_t decodable_frames(const std::filesystem::path& path, const ScratchDecoder& d);

}  // namespace orvane::domain::scratch
