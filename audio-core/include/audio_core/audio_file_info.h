#pragma once
// The parse result of one audio file: what it is, how long, where its samples
// start, and the tags read from it. Plain data, freely copied.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "audio_core/audio_metadata.h"

namespace orvane::audio_core {

// Encoder delay and padding of a compressed stream, in sample frames: the
// decoder drops `delay` frames at the start and `padding` at the end.
struct GaplessInfo {
  std::uint64_t delay = 0;
  std::uint64_t padding = 0;
};

struct AudioFileInfo {
  std::string format_type;        // "wav", "aiff", "aifc", "flac", "mp3", "aac", "m4a", "ogg"
  std::string encoding;           // "pcm", "float", or the codec: "flac", "mp3", "aac", "vorbis"
  std::uint32_t sample_rate = 0;  // Hz, never 0 in a parse result
  std::uint16_t bit_depth = 0;    // as stored; 0 for lossy codecs
  std::uint16_t channels = 0;     // never 0 in a parse result
  std::optional<std::uint32_t> channel_mask;  // WAVE_FORMAT_EXTENSIBLE speaker bits
  std::optional<std::uint32_t> bit_rate;      // kbit/s
  double duration = 0.0;                      // seconds
  // Length in sample frames. For MP3/AAC/M4A already without `gapless`: a
  // decoder that drops `gapless->delay` frames of its raw output and then
  // stops after `total_samples` frames plays exactly what the probe reports.
  std::uint64_t total_samples = 0;
  // Byte offset of the first sample frame (WAV `data`, AIFF `SSND`); 0 for
  // compressed files.
  std::uint64_t data_offset = 0;
  // Size in bytes of the sample data (WAV/AIFF); 0 for compressed files.
  std::uint64_t data_size = 0;
  // The size the header gives the sample data (WAV/AIFF), before a WAV's is
  // cut to what the file holds: more than `data_size` in a file cut off.
  std::uint64_t declared_data_size = 0;
  // Bytes of one sample frame as the file lays it out: the WAV block align
  // (a 12-bit sample fills 2 bytes, a 20-bit one 3, a 24-bit one may fill 4),
  // channels x whole bytes per sample for AIFF; 0 for compressed files.
  std::uint32_t block_align = 0;
  std::optional<std::uint64_t> loop_start;  // first loop, frames; both or neither
  std::optional<std::uint64_t> loop_end;
  std::uint64_t file_size = 0;  // bytes
  std::uint64_t modified = 0;   // last write, whole Unix seconds, 0 before 1970
  bool little_endian = true;    // byte order of PCM samples
  // MP3 (LAME tag) or AAC/M4A (edit list, iTunSMPB) delay and padding that
  // `total_samples` already excludes; absent when the file carries none (or
  // they would leave nothing). M4A padding from an edit list is the media
  // length the edit leaves out at the end.
  std::optional<GaplessInfo> gapless;
  // A compressed stream the file ends before (its MP4 sample table lists
  // samples past the end): `total_samples` counts only what the file holds.
  // An uncompressed file tells it by `declared_data_size`.
  bool stream_cut_off = false;
  std::optional<AudioMetadata> metadata;
};

// Which decoder reads a container: Wav and Aiff go to the PCM decoder, the rest
// to the compressed reader.
enum class FormatKind : std::uint8_t { Wav = 0, Aiff = 1, Flac = 2, Mp3 = 3, Aac = 4, Ogg = 5 };

enum class CodecKind : std::uint8_t {
  Pcm = 0,
  Float = 1,
  Flac = 2,
  Mp3 = 3,
  Aac = 4,
  Vorbis = 5,
  Opus = 6
};

// From a `format_type` (any case): "aif"/"aiff"/"aifc" -> Aiff, "flac", "mp3",
// "aac"/"m4a" -> Aac, "ogg"; anything else -> Wav.
FormatKind format_kind_from_ext(std::string_view name);

// From an `encoding` (any case): "float"/"ieee_float" -> Float, "flac", "mp3",
// "aac", "vorbis", "opus"; anything else -> Pcm.
CodecKind codec_kind_from_name(std::string_view name);

// "Pcm", "Float", "Flac", ... as the codec kinds are named in messages.
std::string_view codec_kind_name(CodecKind kind);

// Bytes of one sample frame of an uncompressed file: `block_align`, or for an
// info without one (made by hand) whole bytes per sample times channels.
// Every reader of sample data steps by this, never by floor(bits / 8).
std::uint64_t pcm_frame_bytes(const AudioFileInfo& info);

// True when 8-bit samples of this container are signed (AIFF and AIFC, 'sowt'
// included); WAV stores them unsigned with offset 128. Both PCM paths use it.
bool eight_bit_is_signed(std::string_view format_type);

}  // namespace orvane::audio_core
