#pragma once
// The decoder library that the compressed formats need: FFmpeg's libavutil,
// libavcodec and libavformat, loaded by the first decode. Reading headers
// never needs it; a machine without it catalogues compressed files but
// cannot decode them, which is no fault of the files.
#include <atomic>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::audio_core {

// The libraries by name, for the messages that say they are missing.
inline constexpr std::string_view kDecoderLibraryNames = "libavutil, libavcodec, libavformat";

// What playback says, before the loader's words, when a compressed file cannot
// be decoded because the library is missing (the window tells it apart from a
// damaged file by it).
inline constexpr std::string_view kDecoderLibraryMissingText =
    "デコーダーライブラリを読み込めません";

// Why the decoder library cannot be loaded here (the loader's words), or
// nothing when it can: loads it on first call.
std::optional<std::string> decoder_library_missing();
// Whether a decode has already found the library missing here. Never loads
// it: a status read must not map FFmpeg into a process that had no need of it.
bool decoder_library_found_missing();

// Whether files of this `format_type` ("flac", "mp3", "aac", "m4a", "ogg")
// need the decoder library to be decoded; WAV and AIFF never do.
bool needs_decoder_library(std::string_view format_type);

// Tests only: while set, loading the decoder library fails as on a machine
// without it (whether or not it was loaded before).
extern std::atomic<bool> g_decoder_library_hidden_for_tests;

}  // namespace orvane::audio_core
