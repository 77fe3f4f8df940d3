#include "infra_audio/prepared_audio.h"

#include <sys/stat.h>

#include <algorithm>

#include "audio_core/decoder_library.h"
#include "audio_core/probe.h"
#include "audio_core/sound_length.h"

namespace orvane::infra::audio {

bool is_regular_file(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Result<PreparedAudio, std::string> prepare_audio(const std::string& path) {
  // A missing file is left to the parser, which names the system's error.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return unexpected(audio_core::parse_error_display(
        {audio_core::AudioParseErrorKind::Io, std::string("not a regular file")}));
  }
  auto parsed = audio_core::parse_audio_file(path);
  if (!parsed) return unexpected(audio_core::parse_error_display(parsed.error()));
  PreparedAudio p;
  p.path = path;
  p.format_name = parsed->format_type;
  std::transform(p.format_name.begin(), p.format_name.end(), p.format_name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  p.codec = parsed->encoding;
  // The length the decoder gives: a header's count can fall short of it. A file
  // the decoder library is missing for keeps its header's and says why (the
  // play refuses it, the waveform names it); one the decoder cannot read
  // (damaged, cut before its first frame) is refused now, in the words of a
  // decode error, rather than started.
  auto frames = audio_core::sound_frames(path, *parsed);
  if (!frames && frames.error().kind != audio_core::CompressedReadError::Kind::DecoderMissing)
    return unexpected("デコードエラー: " + frames.error().display());
  // Decoded to its end without a frame though its header counts some: the
  // play would have nothing to sound.
  if (frames && *frames == 0 && parsed->total_samples > 0) return unexpected(std::string(audio_core::kNoFrameDecodes));
  // An MP3 is measured without the decoder, yet cannot be played without it.
  if (audio_core::needs_decoder_library(parsed->format_type))
    if (auto missing = audio_core::decoder_library_missing())
      p.decoder_missing =
          "デコードエラー: " + audio_core::parse_error_display({audio_core::AudioParseErrorKind::DecoderMissing, *missing});
  p.total_frames = frames ? *frames : parsed->total_samples;
  p.data_offset = parsed->data_offset;
  p.sample_rate = parsed->sample_rate;
  p.channels = parsed->channels;
  p.bits_per_sample = parsed->bit_depth;
  p.big_endian = !parsed->little_endian;
  p.info = std::move(*parsed);
  return p;
}

}  // namespace orvane::infra::audio
