#pragma once
// The one rule of a file cut off with too little audio left, which the scan,
// Scratch and the command line's probe all go by, so that a file one of them
// refuses is refused by every face (and never reaches a play, a clip or a
// similarity seed through the catalogue).
#include <filesystem>
#include <string_view>

#include "audio_core/audio_file_info.h"

namespace orvane::audio_core {

// The reason every Japanese face gives for such a file.
inline constexpr std::string_view kTooLittleAudioReason = "途中で切れていて読める音が短すぎる";

// True when the file holds no sample frame, or ends before its header or
// stream says and the frames it really holds are under a tenth of a second. Uncompressed: the data
// bytes present against the size declared; compressed: the reader's
// `stream_cut_off` with the frames it counted whole. A complete short file is
// never refused.
bool too_little_audio(const AudioFileInfo& info);

// A regular file of no bytes, which no reader parses: it holds no audio and
// is refused with the same words. Blocking (a stat); any thread.
bool is_empty_file(const std::filesystem::path& path);

}  // namespace orvane::audio_core
