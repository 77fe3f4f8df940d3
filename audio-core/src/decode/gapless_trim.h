#pragma once
// How much of a compressed stream is encoder delay and padding, read from the
// file's first bytes by its format type. Shared by the compressed reader and
// the playback source so both count the same frames.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "base/result.h"

namespace orvane::audio_core::decode {

inline constexpr std::uint64_t kNoFrameLimit = ~std::uint64_t{0};

struct GaplessTrim {
  std::uint64_t delay_frames = 0;  // decoded frames to drop at the start
  std::uint64_t end_padding = 0;   // decoded frames to drop at the end
  // Decoded frames before the trim, as the file's own headers state them (the
  // number the probe's length comes from), when they do.
  std::optional<std::uint64_t> stream_frames;
  // Byte offset where the decoder starts reading (MP3: its first frame, so
  // that junk between the tags and the audio cannot hide the VBR header).
  std::uint64_t start_offset = 0;
  // The stream is decoded to its end, whatever its headers count: a count
  // written once (FLAC's STREAMINFO, the first part's of chained Ogg streams
  // or joined MP3 files) may fall short of what was appended or joined, and
  // no padding is dropped at the end.
  bool to_end = false;
  // The library's demuxer for a stream our own reader found ("mp3", "aac"):
  // a stream of a few frames is too weak a guess for its probe. Empty: the
  // library guesses.
  std::string_view demuxer;

  // Frames left to play of a stream of `total` decoded frames (0: unknown,
  // then nothing is known either).
  std::uint64_t playable(std::uint64_t total) const;

  // The frames a decoder hands out in all: kNoFrameLimit for a stream read
  // to its end, else from the file's own count, else from the decoder
  // library's exact length (`library_total`, 0 when it has none), else
  // kNoFrameLimit.
  std::uint64_t limit(std::uint64_t library_total) const;

};

// MP3: the LAME-format tag (no tag: nothing to trim) and the VBR header's
// frame count; an MP3 that cannot be opened is an error. M4A: the sound
// track's edit list or iTunSMPB, else 2048 frames of delay for AAC and nothing
// for other codecs, and the track's length (fragments included). Raw ADTS:
// 2048 frames. FLAC, and an Ogg file of chained streams: read to the end.
// Other formats: nothing. Read problems are logged as warnings.
Result<GaplessTrim, std::error_code> read_gapless_trim(const std::filesystem::path& path,
                                                       std::string_view format_type);

}  // namespace orvane::audio_core::decode
