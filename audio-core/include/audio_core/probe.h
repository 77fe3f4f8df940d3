#pragma once
// Opening an audio file and learning what it is: the one entry point, and the
// byte-level MPEG and MP4 readers that the probe and the decoders share.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "audio_core/audio_error.h"
#include "audio_core/audio_file_info.h"
#include "base/result.h"

namespace orvane::audio_core {

// Recognises the file by its first bytes (WAV/BWF/RF64/BW64, AIFF/AIFC, FLAC,
// MP3 also behind leading junk, AAC/ADTS, M4A, Ogg Vorbis; Ogg Opus is refused)
// and reads its headers and tags. Reads only headers, chunk tables, tag blocks
// and atoms, never the audio data, whatever the file's size. Blocking; any
// thread; no shared state.
Result<AudioFileInfo, AudioParseError> parse_audio_file(const std::filesystem::path& path);

// The payload of the first chunk `id` of a WAVE file (RIFF, RF64 or BW64), at
// most `max_bytes` of it, found by the walk over its chunks that
// parse_audio_file makes (a data chunk's size from ds64). Nothing when the
// walk ends before such a chunk, or the chunk is cut off by the end of the
// file. Errors: those of parse_audio_file's header checks (InvalidHeader for
// a file of another kind, EndOfFile, MissingChunk "ds64"), Io. Blocking; any
// thread.
Result<std::optional<std::vector<std::uint8_t>>, AudioParseError> read_wav_chunk(
    const std::filesystem::path& path, std::string_view id, std::size_t max_bytes);

// Offset of the first run of valid MPEG audio Layer III frame headers within
// the first 64 KiB of `bytes`, or nothing.
std::optional<std::size_t> find_mp3_frame_sync(std::span<const std::uint8_t> bytes);

}  // namespace orvane::audio_core
