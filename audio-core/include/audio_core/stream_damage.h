#pragma once
// A compressed file damaged after its first part: its header and first
// frames are whole, but bytes that hold no audio follow them to the file's
// end, so it plays (and is listed) as the shorter sound that decodes. Told
// apart from a file cut off, which ends inside its stream. And a FLAC whose
// first frames are damaged, which plays from the first frame that decodes.
#include <filesystem>

#include "audio_core/audio_file_info.h"

namespace orvane::audio_core {

// How a readable compressed file is damaged: not at all (whole, or cut off,
// which the cut-off rule says), its audio breaking off before the end of the
// file (random bytes after the part that decodes), or its first frames lost
// (a FLAC whose first frames fail their checksums, which the decoder drops:
// it plays from the first frame that decodes).
enum class AudioDamage { None, BreaksOff, FirstFramesLost };

// The damage of a FLAC, MP3, Ogg, raw AAC (ADTS) or MP4 AAC file: its audio
// breaks off when no frame (page) among its last bytes ends the file where
// one should (before any trailing tags); a FLAC's first frames are lost when
// its first frame does not end in its own CRC-16. None for other formats, for
// a file cut off, and for one that cannot be read. Reads the file's last
// bytes (at most 1 MiB) and a FLAC's first frame. Blocking; any thread.
AudioDamage audio_damage(const std::filesystem::path& path, const AudioFileInfo& info);

}  // namespace orvane::audio_core
