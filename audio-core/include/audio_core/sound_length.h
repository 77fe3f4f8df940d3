#pragma once
// The one length of a sound that playing it, cutting it, segmenting it,
// taking it into Scratch and drawing it go by: the frames the reader hands
// out when it decodes the file to its end, which is also what the analysis
// records in the catalogue.
#include <cstdint>
#include <filesystem>

#include "audio_core/audio_file_info.h"
#include "audio_core/compressed_reader.h"
#include "base/result.h"

namespace orvane::audio_core {

// A length in whole milliseconds, as the catalogue, the list, a clip's name
// and the command line's words give it: truncated, but never 0 for a sound
// of any frames (a one-sample file has a length, under a millisecond).
// Saturating.
std::uint64_t whole_ms(std::uint64_t frames, std::uint32_t rate);
// The same of a length in seconds (0 for none, negative or not a number).
// Seconds worked out as frames / rate fall a hair short of a whole
// millisecond they are (88,641 frames at 44.1 kHz read 2.00999…), which is
// not taken for the millisecond before.
std::int64_t whole_ms_of_seconds(double seconds);

// The parse result's count where the probe measured the stream (PCM data and
// an MP4's samples as far as the file holds them, MP3 frames, a chained Ogg
// decoded). A FLAC's
// count comes from STREAMINFO and the frames near its end, which a second
// take joined on or trailing silence behind a short count can fool, and a
// compressed file whose audio breaks off before its end
// (audio_damage says BreaksOff, stream_damage.h) holds less than its header says: each
// is decoded to its end once (a compressed file's count is kept as long as
// its size and time stay the same). Errors: the reader's (the decoder library
// missing included). Blocking; any thread.
[[nodiscard]] Result<std::uint64_t, CompressedReadError> sound_frames(
    const std::filesystem::path& path, const AudioFileInfo& info);

}  // namespace orvane::audio_core
