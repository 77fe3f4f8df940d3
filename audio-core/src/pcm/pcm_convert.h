#pragma once
// Stored PCM samples to 32-bit floats, full scale +-1.0. Integers are divided
// by a power of two (the most negative value gives exactly -1.0), never
// clipped; floats pass unscaled.
#include <cstddef>
#include <cstdint>

namespace orvane::audio_core {

struct SampleLayout {
  std::uint16_t bits = 0;
  bool is_float = false;
  bool big_endian = false;
  bool signed_8bit = false;  // AIFF/AIFC; WAV 8-bit is unsigned with offset 128
};

// Whether `convert_samples` handles this layout: integers of 8, 16, 24 or 32
// bits, floats of 32 or 64 bits.
bool layout_supported(const SampleLayout& layout);

// Converts `samples` samples from `in` (samples x bits/8 bytes) into `out`.
// The layout must be supported.
void convert_samples(const std::uint8_t* in, std::size_t samples, const SampleLayout& layout,
                     float* out);

}  // namespace orvane::audio_core
