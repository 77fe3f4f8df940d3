#pragma once
// Why an audio reader refused a file, in the command line's English. The
// readers word their errors in the program's Japanese for the window and the
// log; the command line speaks English, so it says them by their kind, with
// the reader's detail where that is a name or already English.
#include <string>
#include <string_view>

#include "audio_core/audio_error.h"

namespace orvane::cli {

// "invalid header: not a WAVE file", "unsupported format: AudioFormat 0x0007
// is not supported", "missing chunk: data", "the file has no format chunk
// (fmt)", "I/O error: unexpected end of file".
std::string reader_reason(const audio_core::AudioParseError& error);

// What every verb says of a file the reader refused to open as audio:
// probe files, Scratch, a seed and a clip word the same error alike.
inline constexpr const char* kHeaderUnreadable = "the header cannot be read, or the format is not supported";
std::string unreadable_audio_reason(const audio_core::AudioParseError& error);

// Why the player could not play a file, by the kind of failure the window
// told apart ("damaged", "decoderMissing", "missing", ...); another kind is
// said in the player's own words when they are English.
std::string play_failure_reason(std::string_view kind, std::string_view message);

}  // namespace orvane::cli
