// The coarse distance kernels: each one this processor runs must give, for
// every row, the sum of the query's weights over the dimensions whose sign
// differs, whatever the weights' size and the number of rows.
#include "domain_similarity/sign_distance.h"

#include <gtest/gtest.h>

#include <random>

namespace orvane::domain::similarity {
namespace {

using Weights = std::array<std::uint16_t, kEmbeddingDim>;

std::uint16_t by_definition(const Weights& weights, const SignCode& query, const std::uint64_t* code) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < kEmbeddingDim; ++i) {
    if (((query[i / 64] ^ code[i / 64]) >> (i % 64)) & 1u) sum += weights[i];
  }
  return static_cast<std::uint16_t>(sum);
}

struct WeightCase {
  const char* name;
  std::size_t rows;
  Weights weights;
};

Weights spread_weights(std::mt19937_64& rng, std::uint16_t largest) {
  Weights w{};
  std::uniform_int_distribution<int> pick(0, largest);
  for (auto& x : w) x = static_cast<std::uint16_t>(pick(rng));
  return w;
}

TEST(SignDistance, EveryKernelMatchesTheDefinition) {
  std::mt19937_64 rng(7);
  Weights one_heavy{};
  one_heavy[300] = 4095;  // all of the query on one dimension: every plane in use
  Weights none{};
  Weights odd_planes = spread_weights(rng, 7);
  odd_planes[511] = 2048;  // a high plane with gaps below it
  const WeightCase cases[] = {
      {"typical query", 1003, spread_weights(rng, 15)},
      {"one heavy dimension", 9, one_heavy},
      {"all weights zero", 5, none},
      {"gapped planes, rows not a multiple of four", 7, odd_planes},
      {"a single row", 1, spread_weights(rng, 3)},
  };
  const auto kernels = runnable_sign_distance_kernels();
  ASSERT_FALSE(kernels.empty());
  EXPECT_EQ(kernels.front().kernel, fastest_sign_distance_kernel());
  for (const WeightCase& c : cases) {
    SignCode query{};
    for (auto& w : query) w = rng();
    std::vector<std::uint64_t> codes(c.rows * kSignWords);
    for (auto& w : codes) w = rng();
    codes[0] = query[0];  // a row agreeing on its first 64 signs
    const WeightPlanes planes = weight_planes(c.weights, query);
    for (const NamedKernel& k : kernels) {
      SCOPED_TRACE(std::string(c.name) + ", kernel " + k.name);
      std::vector<std::uint16_t> out(c.rows + 1, 0xbeef);
      k.kernel(planes, codes.data(), c.rows, out.data());
      for (std::size_t r = 0; r < c.rows; ++r) {
        ASSERT_EQ(out[r], by_definition(c.weights, query, &codes[r * kSignWords])) << "row " << r;
      }
      EXPECT_EQ(out[c.rows], 0xbeef) << "wrote past the last row";
    }
  }
}

}  // namespace
}  // namespace orvane::domain::similarity
