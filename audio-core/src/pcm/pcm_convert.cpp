/*
 * Turns raw sample bytes into floats. convert_samples deals with 8-bit integers itself and sends
 * wider samples to convert_ordered, which picks a converter by type and width. Byte order is a
 * template argument, so it is chosen once per call and not per sample. Callers check the layout
 * with layout_supported first, since an unsupported one reports no error here.
 */
#include "pcm/pcm_convert.h"

#include <bit>
#include <cstring>

namespace orvane::audio_core {
namespace {

template <bool BigEndian>
void convert16(const std::uint8_t* in, std::size_t n, float* out) {
  for (std::size_t i = 0; i < n; ++i, in += 2) {
    // The cast to 16 bits brings the sign back: bytes 80 00 in big-endian order make 32768, then
    // -32768, then -1.0.
    const auto v =
        static_cast<std::int16_t>(BigEndian ? (in[0] << 8) | in[1] : in[0] | (in[1] << 8));
    out[i] = static_cast<float>(v) * (1.0f / 32768.0f);
  }
}

template <bool BigEndian>
void convert24(const std::uint8_t* in, std::size_t n, float* out) {
  for (std::size_t i = 0; i < n; ++i, in += 3) {
    // The three bytes fill the top of the word so that the shift down by 8 copies the sign: FF FF
    // FF becomes FFFFFF00, then -1.
    const std::uint32_t u = BigEndian
                                ? (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) |
                                      (std::uint32_t{in[2]} << 8)
                                : (std::uint32_t{in[2]} << 24) | (std::uint32_t{in[1]} << 16) |
                                      (std::uint32_t{in[0]} << 8);
    out[i] = static_cast<float>(static_cast<std::int32_t>(u) >> 8) * (1.0f / 8388608.0f);
  }
}

template <bool BigEndian>
std::uint32_t load32(const std::uint8_t* in) {
  // Built from byte values, so neither the host's byte order nor the alignment of `in` matters.
  return BigEndian ? (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) |
                         (std::uint32_t{in[2]} << 8) | in[3]
                   : (std::uint32_t{in[3]} << 24) | (std::uint32_t{in[2]} << 16) |
                         (std::uint32_t{in[1]} << 8) | in[0];
}

template <bool BigEndian>
void convert32(const std::uint8_t* in, std::size_t n, float* out) {
  for (std::size_t i = 0; i < n; ++i, in += 4) {
    // A float holds 24 significant bits, so low bits are rounded: 7FFFFFFF comes out as exactly
    // 1.0.
    out[i] = static_cast<float>(static_cast<std::int32_t>(load32<BigEndian>(in))) *
             (1.0f / 2147483648.0f);
  }
}

template <bool BigEndian>
void convert_f32(const std::uint8_t* in, std::size_t n, float* out) {
  for (std::size_t i = 0; i < n; ++i, in += 4) out[i] = std::bit_cast<float>(load32<BigEndian>(in));
}

template <bool BigEndian>
void convert_f64(const std::uint8_t* in, std::size_t n, float* out) {
  for (std::size_t i = 0; i < n; ++i, in += 8) {
    // The high word comes first in big-endian data and second in little-endian data.
    const std::uint64_t hi = load32<BigEndian>(BigEndian ? in : in + 4);
    const std::uint64_t lo = load32<BigEndian>(BigEndian ? in + 4 : in);
    out[i] = static_cast<float>(std::bit_cast<double>((hi << 32) | lo));
  }
}

template <bool BigEndian>
void convert_ordered(const std::uint8_t* in, std::size_t n, const SampleLayout& l, float* out) {
  if (l.is_float) {
    if (l.bits == 32)
      convert_f32<BigEndian>(in, n, out);
    else
      convert_f64<BigEndian>(in, n, out);
    return;
  }
  switch (l.bits) {
    case 16:
      convert16<BigEndian>(in, n, out);
      break;
    case 24:
      convert24<BigEndian>(in, n, out);
      break;
    case 32:
      convert32<BigEndian>(in, n, out);
      break;
    // Leaves `out` unwritten.
    default:
      break;
  }
}

}  // namespace

bool layout_supported(const SampleLayout& l) {
  if (l.is_float) return l.bits == 32 || l.bits == 64;
  return l.bits == 8 || l.bits == 16 || l.bits == 24 || l.bits == 32;
}

void convert_samples(const std::uint8_t* in, std::size_t n, const SampleLayout& l, float* out) {
  // One byte has no order, so this case comes before the split. Unsigned 0 gives -1.0, 128 gives 0
  // and 255 gives 0.9921875.
  if (!l.is_float && l.bits == 8) {
    for (std::size_t i = 0; i < n; ++i) {
      const int v = l.signed_8bit ? static_cast<std::int8_t>(in[i]) : int{in[i]} - 128;
      out[i] = static_cast<float>(v) * (1.0f / 128.0f);
    }
    return;
  }
  if (l.big_endian)
    convert_ordered<true>(in, n, l, out);
  else
    convert_ordered<false>(in, n, l, out);
}

}  // namespace orvane::audio_core
