#pragma once
// Stream parameters as the decoder library finds them, for a stream whose own
// headers our readers do not recognise.
#include <filesystem>
#include <string>

#include "audio_core/audio_error.h"
#include "base/result.h"
#include "read/stream_params.h"

namespace orvane::audio_core {

// Sample rate, channels (and mask), the decoder's codec and the number of
// frames: the library's exact count, else the frames that decoding the
// stream gives. No gapless trim: nothing records one. Errors: Unsupported
// "FFmpeg: {}" with the library's text, DecoderMissing with the loader's when
// the library is missing, MissingChunk "audio track", InvalidHeader
// "sample_rate not found" or "no audio frames decode", Io.
struct DecodedStream : StreamParams {
  std::string codec;  // the library's name of the decoder ("flac", "aac", ...)
};
Result<DecodedStream, AudioParseError> probe_stream_with_decoder(const std::filesystem::path& path);

// The frames that decoding the whole stream gives, as the reader hands them
// out when it reads to the end: the length of a stream whose headers cannot
// tell it (chained, joined, or its count missing and its end not found).
// Errors as for probe_stream_with_decoder.
Result<std::uint64_t, AudioParseError> count_decoded_frames(const std::filesystem::path& path);

// Whether the stream's last frames decode: at least half of those after
// `from_end` frames before its end do, and none of the decoding on the way
// there fails; false too for a stream whose first frame does not decode.
// Errors as for probe_stream_with_decoder.
Result<bool, AudioParseError> last_frames_decode(const std::filesystem::path& path, std::uint64_t from_end);

}  // namespace orvane::audio_core
