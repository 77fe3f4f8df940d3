#pragma once
// Where a native FLAC stream really ends, from the headers of its last audio
// frames: STREAMINFO's sample count is what the encoder wrote when it
// finished, and a stream appended to or cut and re-joined afterwards holds
// more than it says.
#include <cstdint>
#include <optional>
#include <system_error>

#include "base/result.h"
#include "read/bytes.h"
#include "read/file_source.h"
#include "read/stream_params.h"

namespace orvane::audio_core {

// The samples per channel up to the end of the last frame: the last frame
// header near the end of the file that follows on from the one before it
// (or is the stream's first), matching STREAMINFO's rate, channels and
// sample size. Nothing when no such header is found. `streaminfo`: the
// 34-byte block; `frames_at`: the offset just past the metadata blocks.
Result<std::optional<std::uint64_t>, std::error_code> flac_frames_end(const FileSource& file,
                                                                      bytes::Bytes streaminfo,
                                                                      std::uint64_t frames_at);

// The stream's length in samples per channel: STREAMINFO's count, or where
// the frames end when they run past it. The end is only looked for when the
// count is in doubt: none recorded, or more audio bytes than that many frames
// can take. Nothing when neither tells. A file with fewer audio bytes than
// the count's whole blocks in frames of the smallest recorded size ends
// inside the stream: `cut_off` is set and the count is the frames before the
// last frame found near the end (0 when that is the first; nothing when none
// is found).
Result<std::optional<std::uint64_t>, std::error_code> flac_stream_frames(const FileSource& file,
                                                                         bytes::Bytes streaminfo,
                                                                         std::uint64_t frames_at,
                                                                         bool* cut_off = nullptr);

// Whether an audio frame after the metadata decodes: its header agrees with
// STREAMINFO and its CRC-8, and the frame ends in its own CRC-16 where the
// next header starts (the last one at the end of the audio). A file of random
// bytes behind a whole header has none, and decodes to nothing; so has one
// whose frame headers are whole over random frames. True when too few bytes
// follow the metadata to tell (a cut file, which the cut-off rule judges).
// A good file costs one read of its first frame (STREAMINFO's largest) and
// that frame's CRC; only when that frame does not decode are the frames after
// it searched, through the file to 32 MiB.
Result<bool, std::error_code> flac_frame_follows_metadata(const FileSource& file, bytes::Bytes streaminfo,
                                                          std::uint64_t frames_at);

// Whether the first audio frame of a FLAC file (its header where the
// metadata ends) ends in its own CRC-16: false for a file whose first frames
// are random bytes, which the decoder drops until one that decodes. True when
// there is no STREAMINFO to tell by, for a stream of one frame whole or cut
// by the end.
Result<bool, std::error_code> flac_first_frame_whole(const FileSource& file);

// Whether the frames run on to the end of the audio (before any trailing
// tags): a frame header that follows on from another (or starts the stream)
// lies among its last bytes, and the last frame, or the one before it, ends
// in its own CRC-16. False for a file whose last bytes hold no frame, or
// frame headers over random bytes (damaged after the part that decodes).
// True when there is no STREAMINFO or no audio byte to tell by.
Result<bool, std::error_code> flac_frames_reach_the_end(const FileSource& file);

// The FLAC stream of a file that starts with "fLaC" (after its leading ID3v2
// tags): STREAMINFO's parameters with the length the frames show when they
// run past STREAMINFO's count. Nothing when there is no STREAMINFO.
Result<std::optional<StreamParams>, std::error_code> read_flac_file_stream(const FileSource& file);

}  // namespace orvane::audio_core
