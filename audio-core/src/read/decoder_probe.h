#pragma once
// Stream parameters as the decoder library finds them, for a stream whose own
// headers our readers do not recognise.
#include <filesystem>

#include "audio_core/audio_error.h"
#include "base/result.h"
#include "read/stream_params.h"

namespace orvane::audio_core {

// Sample rate, channels (and mask) and, when the library knows it exactly,
// the number of frames. No gapless trim: nothing records one. Errors:
// Unsupported "FFmpeg: {}" with the library's text, MissingChunk "audio
// track", InvalidHeader "sample_rate not found", Io.
Result<StreamParams, AudioParseError> probe_stream_with_decoder(const std::filesystem::path& path);

}  // namespace orvane::audio_core
