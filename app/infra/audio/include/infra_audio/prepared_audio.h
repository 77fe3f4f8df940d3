#pragma once
// A parsed sound file as a play request carries it to the engine thread.
#include <cstdint>
#include <filesystem>
#include <string>

#include "audio_core/audio_file_info.h"
#include "base/result.h"

namespace orvane::infra::audio {

struct PreparedAudio {
  std::string path;         // as the front-end sent it
  std::string format_name;  // container name, lower case
  std::string codec;
  std::uint64_t total_frames = 0;
  std::uint64_t data_offset = 0;
  std::uint64_t output_frames = 0;  // filled in at load
  double ratio = 1.0;               // output rate / file rate, filled in at load
  std::uint32_t sample_rate = 0;
  std::uint32_t output_sample_rate = 0;  // filled in at load
  std::uint16_t channels = 0;
  std::uint16_t bits_per_sample = 0;
  std::uint16_t output_channels = 0;  // filled in at load
  bool big_endian = false;
  // The decode error's words when this compressed file cannot be decoded
  // here for want of the decoder library (the file may be fine); else empty.
  std::string decoder_missing;
  // The whole parse result: the PCM reader needs the sample data's extent and
  // sample encoding besides the fields above.
  audio_core::AudioFileInfo info;
};

// True when `path` names a regular file (following links). Anything else,
// a FIFO above all, is never opened: opening one would block the thread.
bool is_regular_file(const std::filesystem::path& path);

// Parses `path` into a PreparedAudio. Error: the parse error's display text;
// a path that is no regular file fails without being opened.
Result<PreparedAudio, std::string> prepare_audio(const std::string& path);

}  // namespace orvane::infra::audio
