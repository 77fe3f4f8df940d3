// Opening and reading scratch sources through the audio core's decoders.
#include "scratch_decoder.h"

#include <algorithm>

#include "audio_core/sound_length.h"

namespace orvane::domain::scratch {

// Opens the reader that suits the format and keeps `info` beside it for decodable_frames. nullopt
// covers both unusable header values and a reader that fails to open.
std::optional<ScratchDecoder> open_scratch_decoder(const std::filesystem::path& path,
                                                   const audio_core::AudioFileInfo& info) {
  if (info.channels == 0 || info.channels > 64 || info.sample_rate == 0) return std::nullopt;
  // Depends on the order of FormatKind: values 0 and 1 go to the PCM decoder, higher ones to the
  // compressed reader. Reordering the enumerators would send files to the wrong reader.
  if (static_cast<int>(audio_core::format_kind_from_ext(info.format_type)) > 1) {
    auto r = audio_core::open_compressed_reader(path, info);
    if (!r) return std::nullopt;
    return ScratchDecoder{std::move(*r), info};
  }
  auto p = audio_core::open_pcm_decoder(path, info);
  if (!p) return std::nullopt;
  return ScratchDecoder{std::move(*p), info};
}

// `out` is sized in samples but the result counts frames: 8192 floats hold 4096 stereo frames.
// Either reader's error is reduced to its text.
Result<std::size_t, std::string> read_frames(ScratchDecoder& d, std::span<float> out) {
  if (auto* pcm = std::get_if<audio_core::PcmDecoder>(&d.reader)) {
    auto n = audio_core::read_pcm_frames(*pcm, out);
    if (!n) return unexpected(n.error().message);
    return static_cast<std::size_t>(*n);
  }
  auto& reader = std::get<audio_core::CompressedReader>(d.reader);
  auto n = audio_core::read_compressed_frames(reader, out.data(), out.size());
  if (!n) return unexpected(n.error().display());
  return *n;
}

std::uint64_t decodable_frames(const std::filesystem::path& path, const ScratchDecoder& d) {
  auto frames = audio_core::sound_frames(path, d.info);
  // 0 stands both for an unknown length and for a sound without frames; callers cannot tell them
  // apart.
  return frames ? *frames : 0;
}

}  // namespace orvane::domain::scratch
