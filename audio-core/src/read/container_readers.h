#pragma once
// The container readers behind parse_audio_file. Each gets the open file (and
// the compressed probe also its path, for the decoder library) and fills one
// AudioFileInfo; file_size and modified come from the open file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "audio_core/audio_error.h"
#include "audio_core/audio_file_info.h"
#include "base/result.h"
#include "read/bytes.h"
#include "read/file_source.h"

namespace orvane::audio_core {

using ParseResult = Result<AudioFileInfo, AudioParseError>;

// RIFF/WAVE, and RF64/BW64 with their ds64 chunk.
ParseResult read_wav(const FileSource& file);
// FORM/AIFF and FORM/AIFC.
ParseResult read_aiff(const FileSource& file);
// FLAC, MP3, AAC (ADTS), MP4/M4A, Ogg Vorbis.
ParseResult parse_compressed(const std::filesystem::path& path, const FileSource& file);

// The integer part of an 80-bit IEEE extended sample rate (AIFF `COMM`), 0
// when below 1 or at or above 2^32.
std::uint32_t aiff_sample_rate(bytes::Bytes ten_bytes);

// RIFF `LIST` payload of type INFO: the text tags, or nothing.
std::optional<AudioMetadata> read_info_list(bytes::Bytes payload);

// Shared by the WAV and AIFF readers: channels x bits x rate / 1000, rounded
// down and narrowed; duration = frames / rate.
void fill_uncompressed_derived(AudioFileInfo& info);

// Bytes per sample frame of an uncompressed format of `channels` (not 0) and
// `bits`, from the block align the file declares (0 for AIFF, which has
// none). A declared size of 0, or one too small to hold the samples, was left
// unset by its writer: channels x whole bytes per sample. Otherwise the
// declared size counts, so 12-bit samples step by 2 bytes and 24-bit ones
// padded to 32 by 4; a size that does not split into whole channels, or gives
// a channel more than 4 bytes (8 for 64-bit samples), is a layout no decoder
// here reads and is refused rather than played as noise.
Result<std::uint32_t, AudioParseError> frame_layout(std::uint32_t declared, std::uint16_t channels,
                                                    std::uint16_t bits);

// A sample rate or channel count of 0 cannot be played or measured: refused
// with a clear error rather than passed on as a file of length 0.
std::optional<AudioParseError> refuse_empty_format(const AudioFileInfo& info);

}  // namespace orvane::audio_core
