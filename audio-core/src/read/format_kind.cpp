// Classifiers that send a parse result to the PCM decoder or the compressed
// reader. This table is the audio library's own, not the search index's codes.
#include "audio_core/audio_file_info.h"
#include "base/unicode.h"

namespace orvane::audio_core {

// Expects an extension without its dot, in any case. Whatever the list lacks, an empty name
// included, becomes Wav, so a new format needs its own line here.
FormatKind format_kind_from_ext(std::string_view name) {
  const std::string n = to_lower(name);
  if (n == "aif" || n == "aiff" || n == "aifc") return FormatKind::Aiff;
  if (n == "flac") return FormatKind::Flac;
  if (n == "mp3") return FormatKind::Mp3;
  if (n == "aac" || n == "m4a") return FormatKind::Aac;
  if (n == "ogg") return FormatKind::Ogg;
  return FormatKind::Wav;
}

// An unlisted name such as "alac" comes back as Pcm, so a caller can't tell an unknown codec from
// real PCM here.
CodecKind codec_kind_from_name(std::string_view name) {
  const std::string n = to_lower(name);
  if (n == "float" || n == "ieee_float") return CodecKind::Float;
  if (n == "flac") return CodecKind::Flac;
  if (n == "mp3") return CodecKind::Mp3;
  if (n == "aac") return CodecKind::Aac;
  if (n == "vorbis") return CodecKind::Vorbis;
  if (n == "opus") return CodecKind::Opus;
  return CodecKind::Pcm;
}

std::string_view codec_kind_name(CodecKind kind) {
  switch (kind) {
    case CodecKind::Pcm:
      return "Pcm";
    case CodecKind::Float:
      return "Float";
    case CodecKind::Flac:
      return "Flac";
    case CodecKind::Mp3:
      return "Mp3";
    case CodecKind::Aac:
      return "Aac";
    case CodecKind::Vorbis:
      return "Vorbis";
    case CodecKind::Opus:
      return "Opus";
  }
  // Reached for a value outside the enumerators; the switch has no default.
  return "Pcm";
}

// A recorded block_align wins. Otherwise bits are rounded up to whole bytes: 2 channels of 12 bits
// give 2 * 2 = 4.
std::uint64_t pcm_frame_bytes(const AudioFileInfo& info) {
  if (info.block_align != 0) return info.block_align;
  return std::uint64_t{info.channels} * ((std::uint64_t{info.bit_depth} + 7) / 8);
}

// AIFF keeps 8-bit samples signed where WAV keeps them unsigned. The match is case-sensitive.
bool eight_bit_is_signed(std::string_view format_type) {
  return format_type == "aiff" || format_type == "aifc";
}

}  // namespace orvane::audio_core
