#pragma once
// Byte-level readers of gapless information, used by the compressed decoders:
// MPEG Layer III frame sync, the LAME tag's encoder delay and padding, and an
// MP4 file's edit list or iTunSMPB. They never fail: "not found" is nullopt.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace orvane::audio_core::decode {

// Offset of the first run of valid Layer III headers within the first 64 KiB.
std::optional<std::size_t> find_mp3_frame_sync(std::span<const std::uint8_t> bytes);

struct LameGapless {
  std::uint32_t delay = 0;    // encoder delay in frames (never 0)
  std::uint32_t padding = 0;  // frames after the audio, counted as the tag does
};
// From the file's first bytes (ID3v2 tag skipped).
std::optional<LameGapless> read_lame_gapless(std::span<const std::uint8_t> bytes);

struct Mp4Gapless {
  std::uint64_t delay = 0;    // priming frames
  std::uint64_t padding = 0;  // frames after the audio (iTunSMPB only)
  // Frames the edit list keeps after the delay, in the media's time scale;
  // lets the caller derive the padding when only the edit list is present.
  std::optional<std::uint64_t> edit_frames;
};
// From the file's first bytes (the moov atom must lie within them).
std::optional<Mp4Gapless> read_mp4_gapless(std::span<const std::uint8_t> bytes);

}  // namespace orvane::audio_core::decode
