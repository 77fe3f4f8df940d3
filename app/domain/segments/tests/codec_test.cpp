/*
 * Checks the binary form of a cached value: what is encoded decodes to an equal value, short
 * arrays are filled up, and each kind of damage makes decoding return nothing.
 */
#include "domain_segments/codec.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace orvane::domain::segments {
namespace {

// The range {100, 100} is empty on purpose: a start equal to its end is legal, and only a start
// past the end is damage.
SegmentEmbeddings sample_value() {
  SegmentEmbeddings v;
  v.block_frames = 480;
  v.level = {0, 10, 200, 255};
  v.peak = {1, 20, 210, 250};
  v.max_peak = 0.75f;
  v.threshold_amplitude = 0.01f;
  v.unembedded = {{5, 9}, {100, 100}};
  SegmentRegion r;
  r.embedding.assign(512, 0);
  r.embedding[0] = -127;
  r.embedding[511] = 64;
  r.padded_start = 10;
  r.start = 20;
  r.end = 30;
  r.padded_end = 40;
  r.scale = 0.5f;
  v.regions = {r, r};
  return v;
}

TEST(SegmentCodec, RoundTripsAndHasTheExactLength) {
  const auto v = sample_value();
  const auto bytes = encode_segment_value(v);
  // A header of 28 bytes, 2 per block for level and peak, 16 per unembedded range and 548 per
  // region: 28 + 8 + 32 + 1096 = 1164.
  EXPECT_EQ(bytes.size(), 28u + 2 * 4 + 16 * 2 + 548 * 2);
  EXPECT_EQ(std::memcmp(bytes.data(), "OVS4", 4), 0);
  auto back = decode_segment_value(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, v);
}

TEST(SegmentCodec, ShortEmbeddingsAndPeaksArePaddedWithZeros) {
  auto v = sample_value();
  v.regions[0].embedding = {};
  // The number of levels sets the number of blocks, so one peak for four blocks gains three zeros.
  v.peak = {7};
  auto back = decode_segment_value(encode_segment_value(v));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->regions[0].embedding, std::vector<std::int8_t>(512, 0));
  EXPECT_EQ(back->peak, (std::vector<std::uint8_t>{7, 0, 0, 0}));
}

// Little-endian f32 at `offset`.
void put_f32(std::vector<std::uint8_t>& b, std::size_t offset, float v) {
  const auto u = std::bit_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) b[offset + i] = static_cast<std::uint8_t>(u >> (8 * i));
}

TEST(SegmentCodec, DamagedValuesReadAsAbsent) {
  const auto good = encode_segment_value(sample_value());
  const std::size_t regions_at = 28 + 2 * 4 + 16 * 2;
  // The offsets rest on sample_value. Byte 16 of a region is the low byte of its start, and 5 puts
  // it below the padded start of 10. Byte 28 + 8 lies after four levels and four peaks, where 200
  // moves the first range's start past its end of 9.
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
  } cases[] = {
      {"27 bytes", [](auto& b) { b.resize(27); }},
      {"another magic", [](auto& b) { b[3] = '3'; }},
      {"one byte short", [](auto& b) { b.pop_back(); }},
      {"one byte long", [](auto& b) { b.push_back(0); }},
      {"start before padded start", [&](auto& b) { b[regions_at + 16] = 5; }},
      {"NaN scale",
       [&](auto& b) { put_f32(b, regions_at + 32, std::numeric_limits<float>::quiet_NaN()); }},
      {"NaN threshold", [](auto& b) { put_f32(b, 4, std::numeric_limits<float>::quiet_NaN()); }},
      {"infinite max peak",
       [](auto& b) { put_f32(b, 16, std::numeric_limits<float>::infinity()); }},
      {"range start after end", [](auto& b) { b[28 + 8] = 200; }},
      {"no block size with blocks", [](auto& b) { b[12] = b[13] = 0; }},
  };
  for (const auto& c : cases) {
    auto bytes = good;
    c.damage(bytes);
    EXPECT_FALSE(decode_segment_value(bytes)) << c.what;
  }
}

}  // namespace
}  // namespace orvane::domain::segments
