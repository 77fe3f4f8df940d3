// The stored overview of one decoded file: bucket sizes for known and unknown
// lengths, the centroid scale, and files whose overview cannot be stored.
#include "domain_similarity/waveform_blob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace orvane::domain::similarity {
namespace {

// Feeds `frames` frames of a quiet ramp, interleaved, in blocks of 4096.
WaveformSink fed(std::size_t channels, std::uint64_t expected, std::uint64_t frames,
                 std::uint32_t rate = 48000) {
  // `expected` only sets up the sink and `frames` is what really arrives, so the two can differ to
  // mimic a wrong header; an `expected` of 0 stands for an unknown length.
  WaveformSink sink = new_waveform_sink(channels, expected, rate);
  std::vector<float> block;
  for (std::uint64_t start = 0; start < frames; start += 4096) {
    const std::uint64_t n = std::min<std::uint64_t>(4096, frames - start);
    // Resized for each block, since the last one is usually shorter: 48000 frames make eleven
    // blocks of 4096 and one of 2944.
    block.assign(n * channels, 0.0f);
    // The phase runs on `start + i`, so the sine has no jump at block edges; all channels carry
    // the same samples.
    for (std::uint64_t i = 0; i < n; ++i)
      for (std::size_t c = 0; c < channels; ++c) block[i * channels + c] = 0.25f * std::sin(0.01f * float(start + i));
    sink.analysis.analyse_block(block.data(), block.size());
    // The frames are counted here, by the feeder, beside the call that analyses the samples.
    sink.received_frames += n;
  }
  return sink;
}

TEST(WaveformOverview, BucketsFollowTheLengthTheReaderKnows) {
  struct Case {
    const char* name;
    std::size_t channels;
    std::uint64_t expected, frames;
    std::uint64_t per_peak, peaks, total;
  };
  // A known length is split into 200 buckets: 48000 / 200 = 240 frames each. With only 150 frames
  // a bucket cannot go below one frame, so there are 150. At 240 frames a bucket, 96000 frames
  // fill 400.
  const Case cases[] = {
      {"mono 48000 frames", 1, 48000, 48000, 240, 200, 48000},
      {"150 frames: one frame a bucket", 2, 150, 150, 1, 150, 150},
      {"length unknown: 4800-frame buckets", 1, 0, 48000, 4800, 10, 48000},
      // A header that under-counts: the buckets go on, the length is what decoded.
      {"twice the frames the header said", 1, 48000, 96000, 240, 400, 96000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [peaks, spectrum] = compute_waveform_peaks(fed(c.channels, c.expected, c.frames));
    ASSERT_EQ(peaks.channels.size(), c.channels);
    EXPECT_EQ(peaks.samples_per_peak, c.per_peak);
    EXPECT_EQ(peaks.total_samples, c.total);
    EXPECT_EQ(peaks.channels[0].min.size(), c.peaks);
    EXPECT_EQ(peaks.channels[0].max.size(), c.peaks);
    EXPECT_EQ(spectrum.channels.size(), c.channels);
    // The spectrum shares the peaks' buckets, one centroid for each min/max pair.
    EXPECT_EQ(spectrum.channels[0].centroid.size(), c.peaks);
  }
}

TEST(WaveformOverview, BlobOfAMonoFileHasTheHeaderAndEveryPeak) {
  auto blobs = serialize_waveform_blob(1, 7, fed(1, 48000, 48000));
  ASSERT_TRUE(blobs);
  // 200 buckets with a min and a max of 4 bytes each make 1600 bytes after the 14 of the header.
  EXPECT_EQ(blobs->peaks.size(), 14u + 1600u);
  EXPECT_EQ(static_cast<char>(blobs->peaks[0]), 'R');
  EXPECT_EQ(static_cast<char>(blobs->peaks[1]), 'W');
  ASSERT_TRUE(blobs->spectrum);
  // One byte a bucket for the centroids, after a 10-byte header.
  EXPECT_EQ(blobs->spectrum->size(), 10u + 200u);
  auto back = infra::audio::decode_peaks_blob(blobs->peaks);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->total_samples, 48000u);
  // The first bucket (frames 0..239) rises from 0 over the sine's crest at 157.
  EXPECT_NEAR(back->channels[0].min[0], 0.0f, 1e-6);
  // 0.01 * 157 = 1.57, close to pi/2, so the peak is the full 0.25. At frame 239 the sine is still
  // positive, which leaves frame 0 as the minimum.
  EXPECT_NEAR(back->channels[0].max[0], 0.25f, 1e-4);
}

TEST(WaveformOverview, TooManyChannelsStoreNothing) {
  EXPECT_FALSE(serialize_waveform_blob(1, 7, fed(256, 100, 100)));
}

TEST(WaveformOverview, CentroidsMapLogarithmicallyBetween20HzAndNyquist) {
  struct Case {
    const char* name;
    float hz;
    std::uint32_t rate;
    int byte;
  };
  // For 1 kHz, ln(1000 / 20) / ln(22050 / 20) = 3.912 / 7.005 = 0.558, and 0.558 * 255 rounds to
  // 142. At a rate of 40 Nyquist is 20 Hz, the floor itself, which would leave a range of zero
  // width; with 40 Hz as top, ln(1.5) / ln(2) = 0.585 gives 149.
  const Case cases[] = {
      {"20 Hz is the floor", 20.0f, 44100, 0},
      {"below the floor", 5.0f, 44100, 0},
      {"Nyquist is the top", 22050.0f, 44100, 255},
      {"above Nyquist", 30000.0f, 44100, 255},
      {"1 kHz at 44.1 kHz", 1000.0f, 44100, 142},
      {"a 40 Hz file uses 40 Hz as its top", 30.0f, 40, 149},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::lround(centroid_position(c.hz, c.rate) * 255.0f), c.byte);
  }
}

}  // namespace
}  // namespace orvane::domain::similarity
