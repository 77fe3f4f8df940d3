#include "read/crc.h"

#include <array>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace orvane::audio_core {
namespace {

constexpr std::size_t kSlices = 16;

template <typename Word>
using SliceTables = std::array<std::array<Word, 256>, kSlices>;

// Table n holds the CRC of a byte followed by n zero bytes, for a CRC of
// `Bits` bits (polynomial `poly`, most significant bit first).
template <typename Word, unsigned Bits, Word poly>
constexpr SliceTables<Word> slice_tables() {
  constexpr Word top = Word(Word{1} << (Bits - 1));
  SliceTables<Word> t{};
  for (unsigned i = 0; i < 256; ++i) {
    auto crc = static_cast<Word>(Word(i) << (Bits - 8));
    for (int k = 0; k < 8; ++k) crc = static_cast<Word>((crc & top) ? Word(crc << 1) ^ poly : Word(crc << 1));
    t[0][i] = crc;
  }
  for (std::size_t n = 1; n < kSlices; ++n)
    for (unsigned i = 0; i < 256; ++i)
      t[n][i] = static_cast<Word>(Word(t[n - 1][i] << 8) ^ t[0][t[n - 1][i] >> (Bits - 8)]);
  return t;
}

constexpr std::uint16_t kFlacPoly = 0x8005;
constexpr std::uint32_t kOggPoly = 0x04C11DB7u;
constexpr auto kCrc16 = slice_tables<std::uint16_t, 16, kFlacPoly>();
constexpr auto kCrc32 = slice_tables<std::uint32_t, 32, kOggPoly>();

// Sixteen bytes a step: the register's bytes are folded into the first ones
// of the step, and each byte's table says what it adds after the bytes that
// follow it in the step (written out, so that the step has no loop).
template <typename Word, unsigned Bits, std::size_t I>
std::uint8_t step_byte(Word crc, const std::uint8_t* p) {
  if constexpr (I < Bits / 8) return static_cast<std::uint8_t>(p[I] ^ (crc >> (Bits - 8 * (I + 1))));
  return p[I];
}

template <typename Word, unsigned Bits, std::size_t... I>
Word slice_step(const SliceTables<Word>& t, Word crc, const std::uint8_t* p, std::index_sequence<I...>) {
  return static_cast<Word>((t[kSlices - 1 - I][step_byte<Word, Bits, I>(crc, p)] ^ ...));
}

template <typename Word, unsigned Bits>
Word slice_crc(const SliceTables<Word>& t, Word crc, const std::uint8_t* p, std::size_t n) {
  for (; n >= kSlices; p += kSlices, n -= kSlices)
    crc = slice_step<Word, Bits>(t, crc, p, std::make_index_sequence<kSlices>{});
  for (; n > 0; ++p, --n) crc = static_cast<Word>(Word(crc << 8) ^ t[0][(crc >> (Bits - 8)) ^ *p]);
  return crc;
}

#if defined(__x86_64__)

// x^n modulo the 33-bit polynomial x^32 + `g`.
constexpr std::uint64_t x_power_mod(unsigned n, std::uint32_t g) {
  std::uint64_t r = 1;
  for (unsigned i = 0; i < n; ++i) {
    r <<= 1;
    if (r & (std::uint64_t{1} << 32)) r ^= (std::uint64_t{1} << 32) | g;
  }
  return r;
}

// The same CRC by carry-less multiplication, 64 bytes a step, where the
// processor has it: a CRC of fewer bits is the 32-bit CRC of its polynomial
// times x^(32 - Bits), shifted down. The message is folded into 128-bit
// remainders (each congruent to what it stands for), reduced to 64 bits and
// finished by the tables.
template <typename Word, unsigned Bits, Word poly>
struct FoldedCrc {
  static constexpr std::uint32_t g = std::uint32_t{poly} << (32 - Bits);
  // Each pair moves a 128-bit remainder on by that many bits: its low half
  // times x^d, its high half times x^(d + 64).
  static constexpr std::uint64_t k128[2] = {x_power_mod(128, g), x_power_mod(192, g)};
  static constexpr std::uint64_t k256[2] = {x_power_mod(256, g), x_power_mod(320, g)};
  static constexpr std::uint64_t k384[2] = {x_power_mod(384, g), x_power_mod(448, g)};
  static constexpr std::uint64_t k512[2] = {x_power_mod(512, g), x_power_mod(576, g)};
  static constexpr std::uint64_t k_reduce[2] = {x_power_mod(96, g), x_power_mod(64, g)};

  __attribute__((target("pclmul,ssse3"))) static __m128i load(const std::uint8_t* p) {
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
  }

  __attribute__((target("pclmul,ssse3"))) static __m128i fold(__m128i x, const std::uint64_t (&k)[2]) {
    const __m128i kk = _mm_set_epi64x(static_cast<long long>(k[1]), static_cast<long long>(k[0]));
    return _mm_xor_si128(_mm_clmulepi64_si128(x, kk, 0x11), _mm_clmulepi64_si128(x, kk, 0x00));
  }

  // At least 64 bytes.
  __attribute__((target("pclmul,ssse3"))) static Word run(const SliceTables<Word>& t, Word crc, const std::uint8_t* p,
                                                          std::size_t n) {
    __m128i x0 = _mm_xor_si128(load(p), _mm_slli_si128(_mm_cvtsi32_si128(static_cast<int>(std::uint32_t{crc} << (32 - Bits))), 12));
    __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
    for (p += 64, n -= 64; n >= 64; p += 64, n -= 64) {
      x0 = _mm_xor_si128(fold(x0, k512), load(p));
      x1 = _mm_xor_si128(fold(x1, k512), load(p + 16));
      x2 = _mm_xor_si128(fold(x2, k512), load(p + 32));
      x3 = _mm_xor_si128(fold(x3, k512), load(p + 48));
    }
    __m128i x = _mm_xor_si128(_mm_xor_si128(fold(x0, k384), fold(x1, k256)), _mm_xor_si128(fold(x2, k128), x3));
    for (; n >= 16; p += 16, n -= 16) x = _mm_xor_si128(fold(x, k128), load(p));
    // The remainder times x^32: its high half times x^96, its low half moved
    // up 32 bits (96 bits at most), then the top 32 of those times x^64.
    const __m128i kr = _mm_set_epi64x(static_cast<long long>(k_reduce[1]), static_cast<long long>(k_reduce[0]));
    const __m128i y = _mm_xor_si128(_mm_clmulepi64_si128(x, kr, 0x01), _mm_slli_si128(_mm_move_epi64(x), 4));
    const __m128i z = _mm_xor_si128(_mm_clmulepi64_si128(_mm_srli_si128(y, 8), kr, 0x10), _mm_move_epi64(y));
    const auto v = static_cast<std::uint64_t>(_mm_cvtsi128_si64(z));
    // v's top 32 bits times x^32 are the CRC of those four bytes; its low 32
    // bits are a remainder already.
    const auto top = static_cast<std::uint32_t>(v >> 32);
    crc = static_cast<Word>(t[3][top >> 24] ^ t[2][(top >> 16) & 0xFF] ^ t[1][(top >> 8) & 0xFF] ^ t[0][top & 0xFF] ^
                            Word(static_cast<std::uint32_t>(v) >> (32 - Bits)));
    return slice_crc<Word, Bits>(t, crc, p, n);
  }
};

bool can_fold() {
  static const bool yes = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
  return yes;
}

#endif

template <typename Word, unsigned Bits, Word poly>
Word crc_of(const SliceTables<Word>& t, Word crc, bytes::Bytes b) {
#if defined(__x86_64__)
  if (b.size() >= 64 && can_fold()) return FoldedCrc<Word, Bits, poly>::run(t, crc, b.data(), b.size());
#endif
  return slice_crc<Word, Bits>(t, crc, b.data(), b.size());
}

}  // namespace

std::uint8_t flac_crc8(bytes::Bytes b) {
  std::uint8_t crc = 0;
  for (std::uint8_t byte : b) {
    crc ^= byte;
    for (int i = 0; i < 8; ++i) crc = static_cast<std::uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
  }
  return crc;
}

std::uint16_t flac_crc16(bytes::Bytes b) { return crc_of<std::uint16_t, 16, kFlacPoly>(kCrc16, 0, b); }

std::uint32_t ogg_crc32(std::uint32_t crc, bytes::Bytes b) { return crc_of<std::uint32_t, 32, kOggPoly>(kCrc32, crc, b); }

// The table-driven CRCs alone, for the tests that hold the folded ones to them.
std::uint16_t flac_crc16_by_tables_for_tests(bytes::Bytes b) { return slice_crc<std::uint16_t, 16>(kCrc16, 0, b.data(), b.size()); }
std::uint32_t ogg_crc32_by_tables_for_tests(std::uint32_t crc, bytes::Bytes b) {
  return slice_crc<std::uint32_t, 32>(kCrc32, crc, b.data(), b.size());
}

}  // namespace orvane::audio_core
