#pragma once
// The compact form of one 512-value audio embedding: an 8-bit value per
// dimension with one scale factor for the precise re-rank, and a 512-bit sign
// code for the coarse scan that stays resident in memory.
#include <array>
#include <cstdint>
#include <span>

namespace orvane::domain::similarity {

inline constexpr std::size_t kEmbeddingDim = 512;
inline constexpr std::size_t kSignWords = kEmbeddingDim / 64;

using SignCode = std::array<std::uint64_t, kSignWords>;

struct QuantizedEmbedding {
  float scale = 0;  // a stored value times scale gives the embedding's value
  std::array<std::int8_t, kEmbeddingDim> values{};  // each in -127..127
  // Bit i (bit i % 64 of word i / 64) is set exactly when value i is negative.
  SignCode sign_code{};
};

// Quantises exactly kEmbeddingDim values: scale = max |x| / 127, value = x /
// scale rounded half away from zero and clamped; NaN gives 0 and never counts
// towards the maximum; all zeros give scale 0. Pure.
QuantizedEmbedding quantize_vector(std::span<const float, kEmbeddingDim> embedding);

// The sign code of stored values: bit i set when value i is negative.
SignCode sign_code_of(std::span<const std::int8_t, kEmbeddingDim> values);

// The embedding back from its stored form: value i times scale.
std::array<float, kEmbeddingDim> dequantize(float scale, const std::int8_t* values);

}  // namespace orvane::domain::similarity
