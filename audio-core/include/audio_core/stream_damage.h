#pragma once
// A compressed file damaged after its first part: its header and first
// frames are whole, but bytes that hold no audio follow them to the file's
// end, so it plays (and is listed) as the shorter sound that decodes. Told
// apart from a file cut off, which ends inside its stream.
#include <filesystem>

#include "audio_core/audio_file_info.h"

namespace orvane::audio_core {

// Whether a FLAC, MP3, Ogg or raw AAC (ADTS) file's audio breaks off before
// its end: no frame (page) among its last bytes where one should end the
// file. False for
// other formats, for a file cut off, and for one that cannot be read. Reads
// the file's last bytes (at most 1 MiB). Blocking; any thread.
bool audio_breaks_off(const std::filesystem::path& path, const AudioFileInfo& info);

}  // namespace orvane::audio_core
