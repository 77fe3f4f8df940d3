/*
 * Packs a float embedding into signed bytes with one shared scale plus a bit code of the signs,
 * and unpacks the bytes again.
 */
#include "domain_similarity/quantize.h"

#include <algorithm>
#include <cmath>

namespace orvane::domain::similarity {

QuantizedEmbedding quantize_vector(std::span<const float, kEmbeddingDim> embedding) {
  QuantizedEmbedding out;
  float m = 0.0f;
  for (float x : embedding) {
    const float a = std::fabs(x);
    if (a > m) m = a;  // false for NaN, so a NaN never becomes the maximum
  }
  // An all-zero input stops here, before the division by scale.
  if (m == 0.0f) return out;
  // With a largest magnitude of 1.27 the scale is 0.01, so -0.5 becomes -50.
  out.scale = m / 127.0f;
  for (std::size_t i = 0; i < kEmbeddingDim; ++i) {
    const float q = embedding[i] / out.scale;
    std::int8_t v = 0;
    if (!std::isnan(q)) v = static_cast<std::int8_t>(std::clamp(std::round(q), -127.0f, 127.0f));
    out.values[i] = v;
  }
  out.sign_code = sign_code_of(out.values);
  return out;
}

SignCode sign_code_of(std::span<const std::int8_t, kEmbeddingDim> values) {
  SignCode code{};
  for (std::size_t i = 0; i < kEmbeddingDim; ++i) {
    // A negative value at index 70 sets bit 6 of code[1]; zero counts as not negative.
    if (values[i] < 0) code[i / 64] |= std::uint64_t{1} << (i % 64);
  }
  return code;
}

std::array<float, kEmbeddingDim> dequantize(float scale, const std::int8_t* values) {
  std::array<float, kEmbeddingDim> out{};
  for (std::size_t i = 0; i < kEmbeddingDim; ++i) out[i] = static_cast<float>(values[i]) * scale;
  return out;
}

}  // namespace orvane::domain::similarity
