// The frame size of WAV and AIFF sample data.
#include <fmt/format.h>

#include "read/container_readers.h"

namespace orvane::audio_core {

// A declared size of 0, or one too small for the samples, is replaced by the packed size; a larger
// one is kept as padding. For 24-bit stereo, 4 becomes 6 while 8 stays 8.
Result<std::uint32_t, AudioParseError> frame_layout(std::uint32_t declared, std::uint16_t channels,
                                                    std::uint16_t bits) {
  const std::uint32_t whole = std::uint32_t{channels} * ((std::uint32_t{bits} + 7) / 8);
  if (declared == 0 || declared < whole) return whole;
  if (declared % channels != 0) {
    return unexpected(AudioParseError::unsupported(
        fmt::format("block_align {} が {}ch で割り切れません", declared, channels)));
  }
  const std::uint32_t share = declared / channels;
  // Bytes per channel: 24-bit stereo declared as 10 gives 5 and is refused.
  if (share > (bits == 64 ? 8u : 4u)) {
    return unexpected(AudioParseError::unsupported(
        fmt::format("{}bit を {} バイトに収めた形式は未対応です", bits, share)));
  }
  return declared;
}

}  // namespace orvane::audio_core
