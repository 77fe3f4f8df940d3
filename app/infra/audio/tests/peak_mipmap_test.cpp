// The transport peak pyramid against min/max computed straight from the
// samples, the range reader's clamping and level choice, and the cache.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "infra_audio/peak_mipmap.h"
#include "test_support/temp_dir.h"

namespace orvane::infra::audio {
namespace {

// Checks peak data against a signal that can be recomputed: a value from -1.0 to 1.0 that depends
// on frame and channel alone, so an expected minimum or maximum needs no stored audio. The build
// helper feeds this signal to a builder, and the finished pyramid goes to the level check, which
// recomputes buckets, or to the range reader, whose expected numbers are worked out by hand. The
// NaN and empty-file cases bring their own input. The cache case shares one empty pyramid between
// its entries, since only keys and order of use matter there.
float sample(std::uint64_t frame, std::size_t channel) {
  return static_cast<float>((frame * 2654435761u + channel * 977) % 2001) / 1000.0f - 1.0f;
}

// Pushes `frames` frames of `sample` in blocks of odd sizes.
TransportMipmap build(std::size_t channels, std::uint64_t frames, std::uint64_t expected) {
  // The announced length is separate from the pushed one, so a case can announce 0 (unknown) and
  // still push millions of frames.
  PeakMipmapBuilder builder(channels, expected);
  std::vector<float> block;
  for (std::uint64_t at = 0; at < frames;) {
    // 3001 is no multiple of 16, so a push can end inside a bucket: the first leaves 9 frames in
    // bucket 187, which the next push has to complete.
    const std::uint64_t n = std::min<std::uint64_t>(frames - at, 3001);
    block.resize(n * channels);
    for (std::uint64_t f = 0; f < n; ++f)
      for (std::size_t c = 0; c < channels; ++c) block[f * channels + c] = sample(at + f, c);
    builder.push(block.data(), block.size());
    at += n;
  }
  return std::move(builder).finish();
}

// Every bucket of every level equals min/max over its frames.
void expect_levels_direct(const TransportMipmap& m, std::uint64_t frames, std::size_t max_levels) {
  for (std::size_t c = 0; c < m.levels.size(); ++c) {
    for (std::size_t l = 0; l < std::min(m.levels[c].size(), max_levels); ++l) {
      const std::uint64_t width = m.base_bucket << l;
      const auto& buckets = m.levels[c][l];
      // Rounded up, because a partly filled last bucket counts too: 100003 frames at width 16 make
      // 6251 buckets, the last holding 3 frames.
      ASSERT_EQ(buckets.size(), (frames + width - 1) / width) << "level " << l;
      for (std::size_t i = 0; i < buckets.size(); ++i) {
        float lo = INFINITY, hi = -INFINITY;
        for (std::uint64_t f = i * width; f < std::min(frames, (i + 1) * width); ++f) {
          lo = std::min(lo, sample(f, c));
          hi = std::max(hi, sample(f, c));
        }
        // Exact float equality holds here because min and max pick one of the samples and do no
        // arithmetic on it.
        ASSERT_EQ(buckets[i].min, lo) << "channel " << c << " level " << l << " bucket " << i;
        ASSERT_EQ(buckets[i].max, hi) << "channel " << c << " level " << l << " bucket " << i;
      }
    }
  }
}

TEST(PeakMipmap, LevelsEqualADirectComputation) {
  const auto m = build(2, 100003, 100003);
  EXPECT_EQ(m.base_bucket, 16u);
  EXPECT_EQ(m.total_frames, 100003u);
  // 64 is above the number of levels, so none is left out: 6251 buckets halve, rounding up, to a
  // single one at the 14th level.
  expect_levels_direct(m, 100003, 64);
  EXPECT_EQ(m.levels[0].back().size(), 1u);
}

TEST(PeakMipmap, BoundedLevelZeroDoublesItsBucketsWhenTheFileIsLongerThanSaid) {
  // Mono: at most 1048576 level-0 buckets, so 17 million frames announced as
  // unknown force one doubling from 16 to 32 frames.
  const std::uint64_t frames = 17000000;
  // At 16 frames a bucket this length needs 1062500 buckets, over the limit; at 32 it needs
  // 531250.
  const auto m = build(1, frames, 0);
  EXPECT_EQ(m.base_bucket, 32u);
  EXPECT_LE(m.levels[0][0].size(), 1048576u);
  expect_levels_direct(m, frames, 1);
}

TEST(PeakMipmap, SizesFollowTheChannelCount) {
  struct Case {
    std::size_t channels;
    std::uint64_t frames;
    std::uint64_t max_buckets, bucket;
  };
  // The limit is 1048576 divided by the channels, rounded down, but at least 2. The bucket doubles
  // from 16 until the announced length fits: 100000000 frames need 1562500 buckets at 64 and
  // 781250 at 128. An announced 0 starts at 16.
  const Case cases[] = {{1, 480000, 1048576, 16}, {2, 0, 524288, 16}, {6, 0, 174762, 16},
                        {1, 100000000, 1048576, 128}, {2000000, 0, 2, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channels);
    PeakMipmapBuilder b(c.channels, c.frames);
    EXPECT_EQ(b.max_buckets_for_tests(), c.max_buckets);
    EXPECT_EQ(b.bucket_frames(), c.bucket);
  }
  const auto mono = build(1, 480000, 480000);
  EXPECT_EQ(mono.levels[0][0].size(), 30000u);
  // 30000 buckets halve 15 times, rounding up, before one is left, which makes 16 levels with
  // level 0.
  EXPECT_EQ(mono.levels[0].size(), 16u);
}

TEST(PeakMipmap, NanNeverReplacesANumberAndAnEmptyFileIsOneZeroBucket) {
  PeakMipmapBuilder b(1, 32);
  // NaN comes both first and last, so it must neither seed the bucket nor replace an extreme
  // already found.
  const float s[] = {NAN, 0.5f, -0.25f, NAN};
  b.push(s, 4);
  const auto m = std::move(b).finish();
  EXPECT_EQ(m.levels[0][0][0].min, -0.25f);
  EXPECT_EQ(m.levels[0][0][0].max, 0.5f);
  const auto empty = std::move(PeakMipmapBuilder(2, 0)).finish();
  EXPECT_EQ(empty.levels[1].size(), 1u);
  EXPECT_EQ(empty.levels[1][0][0].max, 0.0f);
}

TEST(TransportRangeRead, ClampsAndPicksTheLevelThatFits) {
  const auto m = build(1, 100000, 100000);
  struct Case {
    const char* name;
    std::uint64_t start, end;
    std::uint32_t bins;
    std::size_t want_bins;
    std::uint64_t want_start, want_end, want_bucket;
  };
  // Start is clamped to the file's length and end is raised to at least start, so 500 to 100
  // becomes the empty range 500 to 500. The level is the widest whose bucket fits in a bin: 1000
  // frames per bin take 512, as 1024 is too wide. Where a bin is narrower than 16 frames, level 0
  // serves.
  const Case cases[] = {
      {"no bins", 10, 500, 0, 0, 10, 500, 16},
      {"start beyond the end", 200000, 300000, 4, 4, 100000, 100000, 16},
      {"end before start", 500, 100, 3, 3, 500, 500, 16},
      {"bins are capped", 0, 100000, 20000, 8192, 0, 100000, 16},
      {"whole file at 100 bins", 0, 100000, 100, 100, 0, 100000, 512},
      {"close zoom stays at level 0", 0, 100, 100, 100, 0, 100, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = transport_range(m, c.start, c.end, c.bins);
    EXPECT_EQ(r.start_frame, c.want_start);
    EXPECT_EQ(r.end_frame, c.want_end);
    EXPECT_EQ(r.bucket_frames, c.want_bucket);
    EXPECT_EQ(r.total_frames, 100000u);
    if (c.want_bins == 0) {
      EXPECT_TRUE(r.channels.empty());
      continue;
    }
    ASSERT_EQ(r.channels.size(), 1u);
    EXPECT_EQ(r.channels[0].first.size(), c.want_bins);
  }
  // A bin holds the extremes of the buckets under it.
  const auto whole = transport_range(m, 0, 100000, 100);
  float lo = INFINITY;
  for (std::uint64_t f = 0; f < 1024; ++f) lo = std::min(lo, sample(f, 0));
  EXPECT_EQ(whole.channels[0].first[0], lo);  // 1000 frames, two 512-frame buckets
  // An empty range still gives the bins asked for, filled with zeros; the text also pins the key
  // order.
  const auto beyond = transport_range(m, 200000, 300000, 2);
  EXPECT_EQ(transport_range_json(beyond).dump(),
            R"({"channels":[{"min":[0.0,0.0],"max":[0.0,0.0]}],"startFrame":100000,)"
            R"("endFrame":100000,"bucketFrames":16,"baseBucket":16,"totalFrames":100000})");
}

TEST(TransportCacheTest, KeepsTheThreeMostRecentlyUsedFiles) {
  orvane::testing::TempDir tmp;
  std::vector<TransportKey> keys;
  for (int i = 0; i < 4; ++i) {
    const auto p = (tmp.path() / ("f" + std::to_string(i))).string();
    std::ofstream(p) << "x";
    keys.push_back(*transport_cache_key(p));
  }
  TransportCache cache;
  auto mipmap = std::make_shared<const TransportMipmap>();
  for (int i = 0; i < 3; ++i) cache.insert(keys[i], mipmap);
  EXPECT_TRUE(cache.get(keys[0]));  // now the most recent
  // The read of keys[0] left keys[1] as the least recently used, so this fourth entry pushes out
  // keys[1].
  cache.insert(keys[3], mipmap);
  EXPECT_FALSE(cache.get(keys[1]));
  EXPECT_TRUE(cache.get(keys[0]));
  cache.forget(keys[0].path);
  EXPECT_FALSE(cache.get(keys[0]));

  // A rewritten file no longer matches its entry.
  std::ofstream(keys[2].path) << "longer now";
  // The entry for keys[2] is still held, so the miss comes from the new key: the path is the same,
  // but the file grew from 1 byte to 10.
  EXPECT_FALSE(cache.get(*transport_cache_key(keys[2].path)));
  EXPECT_FALSE(transport_cache_key((tmp.path() / "missing").string()));
}

}  // namespace
}  // namespace orvane::infra::audio
